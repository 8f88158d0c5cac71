#include "picture/CheckedMetafile.h"

#include "base/Failure.h"
#include "picture/MetafileRecordCheck.h"

#include <QtEndian>

namespace kv {

namespace {

constexpr qsizetype windowsHeaderSize = 18;
constexpr qsizetype placeableHeaderSize = 22;
constexpr quint32 placeableKey = 0x9AC6CDD7u;
constexpr qsizetype enhancedHeaderSize = 88;
constexpr int signatureOffset = 40;
constexpr qint64 pixelsPerInch = 96;
// A Windows metafile without a placeable header is taken to be in points, as libwmf takes it.
constexpr qint64 pointsPerInch = 72;

[[noreturn]] void invalid()
{
    throw PictureError(QStringLiteral("Metafile is not valid"));
}

[[noreturn]] void tooManyRecords(qint64 limit)
{
    throw PictureError(QStringLiteral("Picture too large (more than %1 records)").arg(limit));
}

quint32 dword(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

qint16 signedWord(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<qint16>(data.constData() + at);
}

bool isEnhanced(const QByteArray &data)
{
    return data.size() >= signatureOffset + 4 && dword(data, 0) == 1 && data.mid(signatureOffset, 4) == " EMF";
}

// GDI maps a metafile's frame, in hundredths of a millimetre of its reference device, onto the
// area it draws in. A frame or a device of a few units makes every shape millions of pixels
// across, which GDI then takes minutes to draw; and the picture is its bounds, as the Linux
// build shows it. So the reference device is set to 96 pixels per inch and the frame to the
// bounds on it.
void framedAtBounds(QByteArray &file)
{
    constexpr qint32 devicePixels = 3780;
    constexpr qint32 deviceMillimetres = 1000;
    constexpr qsizetype withMicrometres = 108;
    const auto at = [&](qsizetype offset) { return qint64(qFromLittleEndian<qint32>(file.constData() + offset)); };
    const auto put = [&](qsizetype offset, qint64 value) { qToLittleEndian<qint32>(qint32(value), file.data() + offset); };
    for (int side = 0; side < 4; ++side)
        put(24 + 4 * side, at(8 + 4 * side) * 100 * deviceMillimetres / devicePixels);
    put(72, devicePixels);
    put(76, devicePixels);
    put(80, deviceMillimetres);
    put(84, deviceMillimetres);
    if (at(4) >= withMicrometres) {
        put(100, deviceMillimetres * 1000);
        put(104, deviceMillimetres * 1000);
    }
}

CheckedMetafile enhanced(const QByteArray &data, qint64 maxRecords)
{
    if (data.size() < enhancedHeaderSize)
        throw StreamError::readError();
    const quint32 headerSize = dword(data, 4);
    const quint32 fileSize = dword(data, 48);
    if (headerSize < enhancedHeaderSize || headerSize > fileSize)
        invalid();
    if (fileSize > quint64(data.size()))
        throw StreamError::readError();
    CheckedMetafile checked;
    checked.kind = CheckedMetafile::Kind::Enhanced;
    const std::optional<QByteArray> bytes = MetafileRecordCheck::enhanced(data, maxRecords, checked.records);
    if (checked.records > maxRecords)
        tooManyRecords(maxRecords);
    if (!bytes)
        invalid();
    checked.bytes = *bytes;
    const auto bound = [&](qsizetype at) { return qint64(qint32(dword(data, at))); };
    constexpr qint64 farthestBound = qint64(1) << 20;
    for (qsizetype at = 8; at < 24; at += 4)
        if (qAbs(bound(at)) > farthestBound)
            invalid();
    const auto side = [](qint64 from, qint64 to) { return int(qBound(qint64(0), to - from, qint64(INT_MAX))); };
    checked.pixels = QSize(side(bound(8), bound(16)), side(bound(12), bound(20)));
    if (checked.pixels.isEmpty())
        invalid();
    framedAtBounds(checked.bytes);
    return checked;
}

CheckedMetafile windows(const QByteArray &data, qint64 maxRecords)
{
    qsizetype start = 0;
    QSize placed;
    if (dword(data, 0) == placeableKey) {
        start = placeableHeaderSize;
        if (data.size() < placeableHeaderSize + windowsHeaderSize)
            throw StreamError::readError();
        const qint64 inch = qFromLittleEndian<quint16>(data.constData() + 14);
        if (inch == 0)
            invalid();
        const qint64 width = qAbs(qint64(signedWord(data, 10)) - signedWord(data, 6));
        const qint64 height = qAbs(qint64(signedWord(data, 12)) - signedWord(data, 8));
        placed = QSize(int(width * pixelsPerInch / inch), int(height * pixelsPerInch / inch));
        if (placed.isEmpty())
            invalid();
    }
    const quint16 type = qFromLittleEndian<quint16>(data.constData() + start);
    const quint16 headerWords = qFromLittleEndian<quint16>(data.constData() + start + 2);
    if ((type != 1 && type != 2) || headerWords != 9)
        invalid();
    CheckedMetafile checked;
    checked.kind = CheckedMetafile::Kind::Windows;
    QSize extent;
    const std::optional<QByteArray> bytes =
        MetafileRecordCheck::windows(data.mid(start), maxRecords, checked.records, extent);
    if (!bytes)
        invalid();
    if (checked.records > maxRecords)
        tooManyRecords(maxRecords);
    checked.bytes = *bytes;
    checked.pixels = start ? placed
                           : QSize(int(extent.width() * pixelsPerInch / pointsPerInch),
                                   int(extent.height() * pixelsPerInch / pointsPerInch));
    return checked;
}

} // namespace

CheckedMetafile CheckedMetafile::check(const QByteArray &data, qint64 maxRecords)
{
    if (data.size() < windowsHeaderSize)
        throw StreamError::readError();
    return isEnhanced(data) ? enhanced(data, maxRecords) : windows(data, maxRecords);
}

} // namespace kv
