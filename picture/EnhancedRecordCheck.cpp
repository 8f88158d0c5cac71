/*
 * Walks the records of an enhanced metafile and refuses the file when a record is found to reach
 * outside itself, name a slot beyond the handle table or ask for too large a shape. enhanced()
 * follows the chain by each record's size; fixedPart() gives the least size for the type, and only
 * after that test may contentsFit() read fields through Record, whose getters check nothing.
 * Embedded bitmaps go on to bitmapFits(). The result is a copy that stops at its end record, with
 * the header's size and record count set to match.
 */
#include "picture/MetafileRecordCheck.h"

#include <QtEndian>

namespace kv::MetafileRecordCheck {

namespace {

constexpr quint32 headerType = 1;
constexpr quint32 endType = 14;
constexpr qint64 headerSize = 88;
constexpr quint32 stockObject = 0x80000000u;
constexpr quint32 paletteIndices = 1;
// GDI draws a shape in time that grows with its size in the device, and wine's takes a third of
// a second for an ellipse 2^24 units across and minutes past 2^27. Coordinates, extents, scales
// and pen widths are kept to what a drawing of the largest picture needs, so that a play costs
// about what its record count allows; a font's height likewise.
constexpr qint64 largestCoordinate = qint64(1) << 20;
constexpr float largestScale = 4096;
constexpr qint64 widestPen = 65535;

struct FixedPart {
    quint32 type;
    int bytes;
};

// The fixed part GDI reads of each record type, in bytes with the type and size; a type not
// listed is passed on for the renderer to play or skip.
constexpr FixedPart fixedParts[] = {
    {2, 28},  {3, 28},  {4, 28},  {5, 28},  {6, 28},  {7, 32},   {8, 32},   {9, 16},   {10, 16},  {11, 16},
    {12, 16}, {13, 16}, {14, 20}, {15, 20}, {16, 12}, {17, 12},  {18, 12},  {19, 12},  {20, 12},  {21, 12},
    {22, 12}, {23, 32}, {24, 12}, {25, 12}, {26, 16}, {27, 16},  {28, 8},   {29, 24},  {30, 24},  {31, 24},
    {32, 24}, {33, 8},  {34, 12}, {35, 32}, {36, 36}, {37, 12},  {38, 28},  {39, 24},  {40, 12},  {41, 28},
    {42, 24}, {43, 24}, {44, 32}, {45, 40}, {46, 40}, {47, 40},  {48, 12},  {49, 16},  {50, 20},  {51, 16},
    {52, 8},  {53, 24}, {54, 16}, {55, 40}, {56, 28}, {57, 12},  {58, 12},  {59, 8},   {60, 8},   {61, 8},
    {62, 24}, {63, 24}, {64, 24}, {65, 8},  {66, 8},  {67, 12},  {68, 8},   {70, 12},  {71, 32},  {72, 40},
    {73, 28}, {74, 28}, {75, 16}, {76, 100}, {77, 108}, {78, 128}, {79, 140}, {80, 76}, {81, 80}, {82, 104},
    {83, 76}, {84, 76}, {85, 28}, {86, 28}, {87, 28}, {88, 28},  {89, 28},  {90, 32},  {91, 32},  {92, 28},
    {93, 32}, {94, 32}, {95, 52}, {96, 40}, {97, 40}, {98, 12},  {99, 340}, {101, 12}, {102, 12}, {114, 108},
    {115, 12}, {116, 108}, {118, 36}, {122, 608},
};

// Gives zero for a type not in the table, so the size test lets it through.
int fixedPart(quint32 type)
{
    for (const FixedPart &part : fixedParts)
        if (part.type == type)
            return part.bytes;
    return 0;
}

class Record {
public:
    // Keeps only the pointer, so the bytes must outlive the Record.
    Record(const char *data, qint64 size) : m_data(data), m_size(size) {}

    // Not bounds-checked: the offset has to be covered beforehand, by the type's fixed part or by
    // holds().
    quint32 at(qint64 offset) const { return qFromLittleEndian<quint32>(m_data + offset); }
    quint16 shortAt(qint64 offset) const { return qFromLittleEndian<quint16>(m_data + offset); }

    // `count` items of `itemSize` bytes from `offset` on lie within the record.
    bool holds(qint64 offset, qint64 count, qint64 itemSize) const
    {
        // Dividing the room left, rather than multiplying the count, avoids overflow. In a record
        // of 100 bytes, offset 28 leaves 72 / 8 = 9 points of 8 bytes.
        return offset >= 0 && offset <= m_size && count <= (m_size - offset) / itemSize;
    }

    // The bitmap of the four fields at `fields`: offset and size of its header with its colours,
    // offset and size of its pixels. No header: no bitmap.
    bool bitmapAt(qint64 fields, quint32 usage) const
    {
        const quint32 infoOffset = at(fields), infoBytes = at(fields + 4);
        const quint32 bitsOffset = at(fields + 8), bitsBytes = at(fields + 12);
        if (infoBytes == 0)
            return true;
        // Both holds() come first because bitmapFits() reads through the pointer and takes the
        // lengths as given.
        return holds(infoOffset, infoBytes, 1) && holds(bitsOffset, bitsBytes, 1)
               && bitmapFits(m_data + infoOffset, infoBytes, bitsBytes, usage == paletteIndices);
    }

    // Checks one 40-byte text description: character count at 8, string offset at 12, options at
    // 16, spacing offset at 36. Both offsets count from the record's start, not from the
    // description.
    bool textAt(qint64 offset, bool wide) const
    {
        constexpr quint32 verticalSpacing = 0x2000;
        if (!holds(offset, 1, 40))
            return false;
        const quint32 characters = at(offset + 8);
        const quint32 spacing = at(offset + 36);
        // Spacing is one 32-bit value per character, or two with the vertical option: 5 characters
        // need 20 or 40 bytes.
        return characters == 0
               || (holds(at(offset + 12), characters, wide ? 2 : 1)
                   && (spacing == 0 || holds(spacing, characters, at(offset + 16) & verticalSpacing ? 8 : 4)));
    }

    // The rectangles, 16 bytes each, follow a 32-byte header that states its own size, so a region
    // of 64 bytes has room for (64 - 32) / 16 = 2.
    bool regionAt(qint64 sizeField, qint64 dataOffset) const
    {
        constexpr quint32 headerBytes = 32;
        const quint32 bytes = at(sizeField);
        return bytes >= headerBytes && holds(dataOffset, bytes, 1) && at(dataOffset) == headerBytes
               && at(dataOffset + 8) <= (bytes - headerBytes) / 16;
    }

    // `count` signed 32-bit values from `offset` on lie within the drawable range.
    bool coordinatesFit(qint64 offset, qint64 count) const
    {
        // The caller must have shown that the values lie in the record. Widening before qAbs keeps
        // the lowest 32-bit value from overflowing.
        for (qint64 i = 0; i < count; ++i)
            if (qAbs(qint64(qint32(at(offset + 4 * i)))) > largestCoordinate)
                return false;
        return true;
    }

    // Four scale or shear factors come first, then two offsets, which share the coordinates'
    // bound.
    bool transformFits(qint64 offset) const
    {
        for (qint64 i = 0; i < 6; ++i) {
            const float value = qFromLittleEndian<float>(m_data + offset + 4 * i);
            // The comparison is negated so that a NaN, for which <= is false, is refused too.
            if (!(qAbs(value) <= (i < 4 ? largestScale : float(largestCoordinate))))
                return false;
        }
        return true;
    }

    // A point count per polygon starts at 32 and the points follow: with three polygons, at 32 + 4
    // * 3 = 44. Narrow points are 16-bit pairs and cannot pass the coordinate limit, so only wide
    // ones are range-checked.
    bool polygonsFit(bool wide) const
    {
        const quint32 polygons = at(24), points = at(28);
        if (!holds(32, polygons, 4))
            return false;
        // A 64-bit sum cannot wrap round to match the stated total.
        qint64 total = 0;
        for (quint32 i = 0; i < polygons; ++i)
            total += at(32 + 4 * qint64(i));
        return total == points && holds(32 + 4 * qint64(polygons), points, wide ? 8 : 4)
               && (!wide || coordinatesFit(32 + 4 * qint64(polygons), 2 * qint64(points)));
    }

private:
    const char *m_data;
    qint64 m_size;
};

// Slot 0 of the handle table is the metafile itself; the renderer indexes its table with the
// number a record gives.
bool slotFits(quint32 index, quint32 handles)
{
    return index > 0 && index < handles;
}

// A number with the top bit set names a built-in object, which has no slot in the table.
bool objectFits(quint32 index, quint32 handles)
{
    return (index & stockObject) || slotFits(index, handles);
}

// What GDI reads beyond a record's fixed part: the counts of points, characters, colours and
// rectangles, the bitmaps it carries and the handle table slots it names.
bool contentsFit(quint32 type, const Record &r, quint32 handles)
{
    switch (type) {
    case 2: case 3: case 4: case 5: case 6:
        // The count comes from the file, so holds() must pass before coordinatesFit() reads that
        // many points, two values each.
        return r.holds(28, r.at(24), 8) && r.coordinatesFit(28, 2 * qint64(r.at(24)));
    case 9: case 10: case 11: case 12: case 13: case 15: case 27: case 53: case 54:
        return r.coordinatesFit(8, 2);
    case 29: case 30: case 42: case 43:
        return r.coordinatesFit(8, 4);
    case 31: case 32:
        // The values at 12 and 20 divide the horizontal and vertical extents, so zero is refused.
        return r.coordinatesFit(8, 4) && r.at(12) != 0 && r.at(20) != 0;
    case 44:
        return r.coordinatesFit(8, 6);
    case 45: case 46: case 47: case 55:
        return r.coordinatesFit(8, 8);
    case 41:
        return r.coordinatesFit(8, 3);
    case 35: case 36:
        return r.transformFits(8);
    case 85: case 86: case 87: case 88: case 89:
        return r.holds(28, r.at(24), 4);
    case 7: case 8:
        return r.polygonsFit(true);
    case 90: case 91:
        return r.polygonsFit(false);
    case 56:
        // Each point takes 8 bytes plus one type byte.
        return r.holds(28, r.at(24), 9) && r.coordinatesFit(28, 2 * qint64(r.at(24)));
    case 92:
        return r.holds(28, r.at(24), 5);
    case 83: case 84:
        return r.textAt(36, type == 84);
    case 96: case 97: {
        const quint32 strings = r.at(36);
        if (!r.holds(40, strings, 40))
            return false;
        for (quint32 i = 0; i < strings; ++i)
            if (!r.textAt(40 + 40 * qint64(i), type == 97))
                return false;
        return true;
    }
    case 14:
        // With no palette entries their offset is not looked at.
        return r.at(8) == 0 || r.holds(r.at(12), r.at(8), 4);
    case 37: case 40: case 48: case 101: case 102:
        return objectFits(r.at(8), handles);
    case 38:
        // The width is signed here, so a negative one is refused as well.
        return slotFits(r.at(8), handles) && qint32(r.at(16)) <= widestPen && qint32(r.at(16)) >= 0;
    case 82:
        // A font height may be negative, so its magnitude is held to the pen limit.
        return slotFits(r.at(8), handles) && qAbs(qint64(qint32(r.at(12)))) <= widestPen;
    case 39: case 99: case 122:
        return slotFits(r.at(8), handles);
    case 49:
        return slotFits(r.at(8), handles) && r.holds(16, r.shortAt(14), 4);
    case 50:
        return slotFits(r.at(8), handles) && r.holds(20, r.at(16), 4);
    case 51:
        return slotFits(r.at(8), handles);
    case 70:
        return r.holds(12, r.at(8), 1);
    case 71:
        return objectFits(r.at(28), handles) && r.regionAt(24, 32);
    case 72:
        return objectFits(r.at(28), handles) && r.regionAt(24, 40);
    case 73: case 74:
        return r.regionAt(24, 28);
    case 75:
        return r.at(8) == 0 || r.regionAt(8, 16);
    case 76: case 77: case 114: case 116:
        return r.bitmapAt(84, r.at(80));
    case 78:
        return r.bitmapAt(84, r.at(80)) && r.bitmapAt(112, r.at(108));
    case 79:
        return r.bitmapAt(96, r.at(92)) && r.bitmapAt(124, r.at(120));
    case 80: case 81:
        return r.bitmapAt(48, r.at(64));
    case 93: case 94:
        return slotFits(r.at(8), handles) && r.bitmapAt(16, r.at(12));
    case 95:
        // Usage 0 has the bitmap's table measured as colours, not as palette indices.
        return slotFits(r.at(8), handles) && r.at(32) <= widestPen && r.holds(52, r.at(48), 4) && r.bitmapAt(12, 0);
    case 118: {
        const quint32 vertices = r.at(24), pieces = r.at(28);
        constexpr quint32 triangles = 2;
        // A triangle names three vertices by 4-byte index, 12 bytes; a rectangle names two, 8
        // bytes.
        return r.holds(36, vertices, 16) && r.holds(36 + 16 * qint64(vertices), pieces, r.at(32) == triangles ? 12 : 8);
    }
    default:
        return true;
    }
}

} // namespace

// Returns nothing for a broken file. The header fields are read unchecked, so data must hold them
// and reach to the size stated at 48. records is counted on from the caller's value, which the
// limit is compared with too.
std::optional<QByteArray> enhanced(const QByteArray &data, qint64 maxRecords, qint64 &records)
{
    const qint64 end = qFromLittleEndian<quint32>(data.constData() + 48);
    const quint32 handles = qFromLittleEndian<quint16>(data.constData() + 56);
    const quint32 descriptionLength = qFromLittleEndian<quint32>(data.constData() + 64);
    const quint32 descriptionOffset = qFromLittleEndian<quint32>(data.constData() + 68);
    const qint64 firstSize = qFromLittleEndian<quint32>(data.constData() + 4);
    const Record header(data.constData(), firstSize);
    // The description is counted in 16-bit characters and must lie within the header record.
    if (descriptionLength && !header.holds(descriptionOffset, descriptionLength, 2))
        return std::nullopt;
    constexpr qint64 withPixelFormat = 100;
    if (firstSize >= withPixelFormat && header.at(88) && !header.holds(header.at(92), header.at(88), 1))
        return std::nullopt;
    QByteArray file = data.left(end);
    qint64 at = 0;
    bool ended = false;
    while (!ended && at + 8 <= end && records <= maxRecords) {
        const quint32 type = qFromLittleEndian<quint32>(file.constData() + at);
        const qint64 size = qFromLittleEndian<quint32>(file.constData() + at + 4);
        // A size of zero would keep the walk from advancing, and one past end would leave the
        // data. The header type is required at the start and refused later.
        if (size < 8 || size % 4 || size > end - at || (type == headerType) != (at == 0))
            return std::nullopt;
        // The size test must come first: contentsFit() reads at fixed offsets that it has just
        // shown to be present.
        if (size < fixedPart(type) || !contentsFit(type, Record(file.constData() + at, size), handles))
            return std::nullopt;
        ++records;
        at += size;
        ended = type == endType;
    }
    // Over the limit a file is still returned, so the caller has to compare records with the limit
    // to notice.
    if (records > maxRecords)
        return file;
    // Here one to seven bytes are left over, too few for a type and size.
    if (at < end && !ended)
        return std::nullopt;
    // Drops whatever follows the end record.
    file.truncate(at);
    if (!ended) {
        // Type 14, size 20, no palette entries, offset 16 and the size again. The literal spells
        // out 19 bytes; its terminating zero is the twentieth.
        constexpr char endRecord[] = "\x0e\0\0\0\x14\0\0\0\0\0\0\0\x10\0\0\0\x14\0\0";
        file.append(endRecord, 20);
    }
    qToLittleEndian<quint32>(quint32(file.size()), file.data() + 48);
    // An end record added above was not counted in the loop, hence the extra one.
    qToLittleEndian<quint32>(quint32(records + (ended ? 0 : 1)), file.data() + 52);
    return file;
}

} // namespace kv::MetafileRecordCheck
