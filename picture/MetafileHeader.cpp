/*
 * Reads little-endian fields at fixed offsets in a metafile's first bytes and throws when they do
 * not fit together. checkLength has to come first, since isPlaceable and windowsStart read their
 * first fields without a length check of their own.
 */
#include "picture/MetafileHeader.h"

#include "base/Failure.h"

#include <QtEndian>

namespace kv {

namespace {

constexpr quint32 placeableKey = 0x9AC6CDD7u;
constexpr qsizetype enhancedHeaderSize = 88;

} // namespace

// Reads with no bounds check: at + 4 must not pass the end of the data.
quint32 MetafileHeader::dword(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

void MetafileHeader::invalid()
{
    throw PictureError(QStringLiteral("Metafile is not valid"));
}

void MetafileHeader::checkLength(const QByteArray &data)
{
    if (data.size() < windowsHeaderSize)
        throw StreamError::readError();
}

void MetafileHeader::checkEnhanced(const QByteArray &data)
{
    if (data.size() < enhancedHeaderSize)
        throw StreamError::readError();
    const quint32 headerSize = dword(data, 4);
    const quint32 fileSize = dword(data, 48);
    if (headerSize < enhancedHeaderSize || headerSize > fileSize)
        invalid();
    // Bytes beyond the stated size are accepted; only a file shorter than it fails.
    if (fileSize > quint64(data.size()))
        throw StreamError::readError();
}

bool MetafileHeader::isPlaceable(const QByteArray &data)
{
    return dword(data, 0) == placeableKey;
}

qsizetype MetafileHeader::windowsStart(const QByteArray &data)
{
    qsizetype start = 0;
    if (isPlaceable(data)) {
        start = placeableHeaderSize;
        // checkLength vouches for 18 bytes only; behind the 22-byte placeable header the file
        // needs 40.
        if (data.size() < placeableHeaderSize + windowsHeaderSize)
            throw StreamError::readError();
    }
    const quint16 type = qFromLittleEndian<quint16>(data.constData() + start);
    const quint16 headerWords = qFromLittleEndian<quint16>(data.constData() + start + 2);
    if ((type != 1 && type != 2) || headerWords != 9)
        invalid();
    return start;
}

} // namespace kv
