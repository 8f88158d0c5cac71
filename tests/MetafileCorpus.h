#pragma once

// The metafiles of the fuzzers' corpus as the metafile tests read them, and the means to damage
// them a field at a time. Byte offsets below are those of these files' records.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

namespace corpus {

inline QByteArray metafile(const char *name)
{
    QFile file(QStringLiteral(KV_METAFILE_CORPUS "/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray with32(QByteArray data, qsizetype at, quint32 value)
{
    qToLittleEndian<quint32>(value, data.data() + at);
    return data;
}

inline QByteArray with16(QByteArray data, qsizetype at, quint16 value)
{
    qToLittleEndian<quint16>(value, data.data() + at);
    return data;
}

// shapes-text.emf: header (0), brush 1 created (88), selected (112), a three-point polyline
// (124), an ellipse (164), "Hi" in ExtTextOutW (188), the end (276).
namespace emf {
constexpr qsizetype brushSlot = 96;
constexpr qsizetype selectedSlot = 120;
constexpr qsizetype polylinePoints = 148;
constexpr qsizetype ellipseRight = 180;
constexpr qsizetype textCharacters = 232;
constexpr qsizetype textOffset = 236;
constexpr qsizetype textSpacing = 260;
constexpr qsizetype endRecord = 276;
constexpr qsizetype fileSize = 48;
constexpr qsizetype handles = 56;
constexpr qsizetype records = 52;
} // namespace emf

// shapes-text.wmf: header (0), window origin (18) and extent (28), text colour (38), a font
// (48), selected (104), "Bug!" in TextOut (112), a pen (128), selected (144), a three-point
// polyline (152), a brush (172), selected (186), an ellipse (194), the end (208).
namespace wmf {
constexpr qsizetype objects = 10;
constexpr qsizetype font = 48;
constexpr qsizetype selectedFont = 110;
constexpr qsizetype textCharacters = 118;
constexpr qsizetype polylinePoints = 158;
constexpr qsizetype endRecord = 208;
} // namespace wmf

} // namespace corpus
