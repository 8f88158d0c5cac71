/*
 * Decides whether a bitmap carried by a metafile record lies within the bytes given for it.
 * headerOf() reads the dimensions, depth and colour count and works out how far header, masks and
 * colours reach; pixelsFit() then measures the pixels against the room left. The two public checks
 * differ in where the pixels are: in a block of their own, or straight after the colours.
 */
#include "picture/MetafileRecordCheck.h"

#include "picture/PictureLimits.h"

#include <QtEndian>

namespace kv::MetafileRecordCheck {

namespace {

constexpr qint64 coreHeaderSize = 12;
constexpr qint64 infoHeaderSize = 40;
constexpr quint32 uncompressed = 0;
constexpr quint32 bitFields = 3;

struct BitmapHeader {
    qint64 width = 0;
    qint64 height = 0;
    quint32 bitCount = 0;
    quint32 compression = uncompressed;
    // The header with its masks and colours.
    qint64 infoBytes = 0;
};

std::optional<BitmapHeader> headerOf(const char *info, qint64 available, bool paletteIndices)
{
    if (available < 4)
        return std::nullopt;
    const quint32 size = qFromLittleEndian<quint32>(info);
    BitmapHeader header;
    quint32 coloursUsed = 0;
    if (size == coreHeaderSize && available >= coreHeaderSize) {
        header.width = qFromLittleEndian<quint16>(info + 4);
        header.height = qFromLittleEndian<quint16>(info + 6);
        header.bitCount = qFromLittleEndian<quint16>(info + 10);
    } else if (size >= infoHeaderSize && size <= available) {
        header.width = qFromLittleEndian<qint32>(info + 4);
        // A negative height marks rows stored top down, so only the magnitude counts; widening
        // first keeps the lowest 32-bit value from overflowing qAbs.
        header.height = qAbs(qint64(qFromLittleEndian<qint32>(info + 8)));
        header.bitCount = qFromLittleEndian<quint16>(info + 14);
        header.compression = qFromLittleEndian<quint32>(info + 16);
        coloursUsed = qFromLittleEndian<quint32>(info + 32);
    } else {
        return std::nullopt;
    }
    if (header.width <= 0 || header.height <= 0 || header.width > PictureLimits::maxSide
        || header.height > PictureLimits::maxSide || header.width * header.height > PictureLimits::maxWholePixels)
        return std::nullopt;
    // A stated count of zero means a full table up to 8 bits and none above. With a 40-byte header
    // and 4-byte colours, 8 bits take 40 + 256 * 4 = 1064 bytes.
    const qint64 colours = coloursUsed ? qint64(coloursUsed) : header.bitCount <= 8 ? qint64(1) << header.bitCount : 0;
    if (header.bitCount <= 8 && colours > 256)
        return std::nullopt;
    const qint64 colourSize = paletteIndices ? 2 : size == coreHeaderSize ? 3 : 4;
    // Only the plain 40-byte header is followed by three 4-byte masks.
    const qint64 masks = header.compression == bitFields && size == infoHeaderSize ? 12 : 0;
    header.infoBytes = qint64(size) + masks + colours * colourSize;
    if (header.infoBytes > available)
        return std::nullopt;
    return header;
}

bool pixelsFit(const BitmapHeader &header, qint64 bitsBytes)
{
    // Compressed pixels (run lengths, JPEG, PNG) are bounded by their byte count alone: the
    // decoder stops at the end of what it is given.
    if (header.compression != uncompressed && header.compression != bitFields)
        return bitsBytes > 0;
    switch (header.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        return false;
    }
    // Rows are padded to 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
    // 12 bytes.
    const qint64 stride = (header.width * header.bitCount + 31) / 32 * 4;
    return stride * header.height <= bitsBytes;
}

} // namespace

bool bitmapFits(const char *info, qint64 infoBytes, qint64 bitsBytes, bool paletteIndices)
{
    const std::optional<BitmapHeader> header = headerOf(info, infoBytes, paletteIndices);
    return header && pixelsFit(*header, bitsBytes);
}

bool packedBitmapFits(const char *bitmap, qint64 bytes, bool paletteIndices)
{
    const std::optional<BitmapHeader> header = headerOf(bitmap, bytes, paletteIndices);
    // headerOf() has refused an infoBytes beyond bytes, so the remainder cannot be negative.
    return header && pixelsFit(*header, bytes - header->infoBytes);
}

} // namespace kv::MetafileRecordCheck
