/*
 * Walks the records of a Windows metafile and rebuilds the file from those that hold all the data
 * their own counts claim. For each record, windows() checks the length against the data, then the
 * fixed parameters, then what contentsFit() finds the record to carry; each check makes the reads
 * of the next one possible. Font records are padded on the way, and the header's sizes are
 * rewritten at the end to match. One bad record refuses the whole file.
 */
#include "picture/MetafileRecordCheck.h"

#include <QtEndian>

namespace kv::MetafileRecordCheck {

namespace {

constexpr qsizetype headerSize = 18;
constexpr quint16 endFunction = 0x0000;
constexpr quint16 setWindowExtent = 0x020C;
constexpr quint16 createFont = 0x02FB;
// The nine fixed words listed for createFont plus 16 words for a face name of 32 bytes.
constexpr qint64 logFontWords = 25;
constexpr quint16 paletteIndices = 1;

struct FixedPart {
    quint16 function;
    int words;
};

// The parameters GDI reads of each record of a fixed size, in 16-bit words after the record's
// own three; a function not listed is passed on for the renderer to play or skip.
constexpr FixedPart fixedParts[] = {
    {0x0201, 2}, {0x0102, 1}, {0x0103, 1}, {0x0104, 1}, {0x0105, 1}, {0x0106, 1}, {0x0107, 1},
    {0x0108, 1}, {0x0209, 2}, {0x020A, 2}, {0x020B, 2}, {0x020C, 2}, {0x020D, 2}, {0x020E, 2},
    {0x020F, 2}, {0x0410, 4}, {0x0211, 2}, {0x0412, 4}, {0x0213, 2}, {0x0214, 2}, {0x0415, 4},
    {0x0416, 4}, {0x0817, 8}, {0x0418, 4}, {0x0419, 4}, {0x081A, 8}, {0x041B, 4}, {0x061C, 6},
    {0x061D, 6}, {0x041F, 4}, {0x0220, 2}, {0x0127, 1}, {0x0228, 2}, {0x0429, 4}, {0x012A, 1},
    {0x012B, 1}, {0x012C, 1}, {0x012D, 1}, {0x012E, 1}, {0x0830, 8}, {0x0231, 2}, {0x0234, 1},
    {0x0139, 1}, {0x0548, 5}, {0x01F0, 1}, {0x02FA, 5}, {0x02FB, 9}, {0x02FC, 4},
    {0x0521, 1}, {0x0324, 1}, {0x0325, 1}, {0x0538, 1}, {0x0626, 2}, {0x0A32, 4}, {0x0436, 2},
    {0x0037, 2}, {0x00F7, 2}, {0x0D33, 9}, {0x0940, 8}, {0x0B41, 10}, {0x0142, 2}, {0x0F43, 11},
    {0x0922, 8}, {0x0B23, 10}, {0x01F9, 5}, {0x06FF, 11},
};

int fixedPart(quint16 function)
{
    for (const FixedPart &part : fixedParts)
        if (part.function == function)
            return part.words;
    // Zero asks for no parameters at all, so an unlisted function passes this check at any length.
    return 0;
}

class Record {
public:
    // Skips the record's length (two words) and function (one word). The length must be at least
    // 3, or m_params would be negative.
    Record(const char *data, qint64 words) : m_data(data + 6), m_params(words - 3) {}

    qint64 params() const { return m_params; }
    // Does no range check: the index must lie within the fixed part already verified or have been
    // passed by holds().
    quint16 at(qint64 param) const { return qFromLittleEndian<quint16>(m_data + 2 * param); }

    // `count` items of `itemWords` words from parameter `first` on lie within the record.
    bool holds(qint64 first, qint64 count, qint64 itemWords) const
    {
        // Dividing the room left avoids multiplying a count taken from the file. With 10
        // parameters, first 1 and two-word items, 9 / 2 lets 4 items pass but not 5.
        return first <= m_params && count <= (m_params - first) / itemWords;
    }

    bool packedBitmapFrom(qint64 first, bool indices) const
    {
        return first <= m_params && packedBitmapFits(m_data + 2 * first, 2 * (m_params - first), indices);
    }

    // A bitmap of the first Windows versions: type, width, height, bytes per line, planes and
    // bits per pixel, then `gap` words and its lines.
    bool oldBitmapFrom(qint64 first, qint64 gap) const
    {
        if (!holds(first, 5 + gap, 1))
            return false;
        // Read as signed, so values from 0x8000 up come out negative and are refused below.
        const qint64 height = qint16(at(first + 2)), lineBytes = qint16(at(first + 3));
        // An odd number of bytes takes a whole last word: 5 lines of 3 bytes are 15 bytes, or 8
        // words.
        return height >= 0 && lineBytes >= 0 && (lineBytes * height + 1) / 2 <= m_params - first - 5 - gap;
    }

    bool regionFits() const
    {
        // The scans follow the 11 fixed parameters. Each takes four words plus its coordinates,
        // whose count is its first word and must be even; a scan with 2 coordinates fills 6 words,
        // so the next starts at 17. The first holds() lets that count be read, the second covers
        // the whole scan.
        qint64 at = 11;
        for (quint16 scan = 0, scans = this->at(5); scan < scans; ++scan) {
            if (!holds(at, 1, 4))
                return false;
            const quint16 coordinates = this->at(at);
            if (coordinates % 2 || !holds(at, 1, 4 + coordinates))
                return false;
            at += 4 + coordinates;
        }
        return true;
    }

private:
    const char *m_data;
    qint64 m_params;
};

// What GDI reads beyond a record's fixed part: the counts of points, characters and colours,
// the bitmaps it carries and the object table slots it names.
bool contentsFit(quint16 function, const Record &r, quint16 objects)
{
    // Every at() below relies on the fixed part having been checked first. Object slots count from
    // zero, so a slot equal to the object count is already out of range.
    switch (function) {
    case 0x012D: case 0x01F0: case 0x0234: case 0x012C: case 0x012A: case 0x012B:
        return r.at(0) < objects;
    case 0x0228: case 0x0429:
        return r.at(0) < objects && r.at(1) < objects;
    case 0x0521:
        // The text is padded to whole words and followed by two more words: 5 characters need 3 +
        // 2 words after the count.
        return r.holds(1, (r.at(0) + 1) / 2 + 2, 1);
    case 0x0324: case 0x0325:
        return r.holds(1, r.at(0), 2);
    case 0x0538: {
        const quint16 polygons = r.at(0);
        // The list of counts has to lie within the record before the loop reads it; the points are
        // then summed in 64 bits and checked as one block.
        if (!r.holds(1, polygons, 1))
            return false;
        qint64 points = 0;
        for (quint16 i = 0; i < polygons; ++i)
            points += r.at(1 + i);
        return r.holds(1 + polygons, points, 2);
    }
    case 0x0626:
        return r.holds(2, (r.at(1) + 1) / 2, 1);
    case 0x0A32: {
        constexpr quint16 withRectangle = 0x0006;
        // With either flag bit set, a rectangle of four words stands between the fixed part and
        // the text.
        const qint64 text = 4 + (r.at(3) & withRectangle ? 4 : 0);
        return r.holds(text, (r.at(2) + 1) / 2, 1);
    }
    case 0x0436: case 0x0037: case 0x00F7:
        return r.holds(2, r.at(1), 2);
    case 0x0D33:
        return r.packedBitmapFrom(9, r.at(0) == paletteIndices);
    case 0x0F43:
        return r.packedBitmapFrom(11, r.at(2) == paletteIndices);
    case 0x0940:
        // Exactly 9 parameters mean a record without a bitmap; at any other length one must fit
        // from parameter 8 on.
        return r.params() == 9 || r.packedBitmapFrom(8, false);
    case 0x0B41:
        return r.params() == 11 || r.packedBitmapFrom(10, false);
    case 0x0142:
        return r.packedBitmapFrom(2, r.at(1) == paletteIndices);
    case 0x0922:
        return r.params() == 9 || r.oldBitmapFrom(8, 0);
    case 0x0B23:
        return r.params() == 11 || r.oldBitmapFrom(10, 0);
    case 0x01F9:
        return r.oldBitmapFrom(0, 9);
    case 0x06FF:
        return r.regionFits();
    default:
        return true;
    }
}

// The face name is read up to its terminating zero, which a short or full record may lack.
QByteArray withWholeFont(const char *record, qint64 words)
{
    // A record of 12 words gains 16 zero words to reach 28. Byte 55, the last of the face name, is
    // then zeroed whatever the length, and the record's length field is rewritten to match.
    QByteArray font(record, qsizetype(words) * 2);
    if (words < 3 + logFontWords)
        font.append(QByteArray(qsizetype(3 + logFontWords - words) * 2, '\0'));
    font[6 + 2 * logFontWords - 1] = '\0';
    qToLittleEndian<quint32>(quint32(font.size() / 2), font.data());
    return font;
}

} // namespace

// data must hold the whole 18-byte header, as the object count at byte 10 is read at once. The
// caller sees too many records by records exceeding maxRecords, and a bad record by the empty
// result.
std::optional<QByteArray> windows(const QByteArray &data, qint64 maxRecords, qint64 &records, QSize &windowExtent)
{
    const quint16 objects = qFromLittleEndian<quint16>(data.constData() + 10);
    QByteArray file = data.left(headerSize);
    qsizetype at = headerSize;
    quint32 largest = 3;
    bool ended = false;
    // Goes one record past the maximum so that the excess shows: counting from 0 with a maximum of
    // 2, a third record is still read and the loop then stops.
    while (!ended && at + 6 <= data.size() && records <= maxRecords) {
        const char *record = data.constData() + at;
        const quint32 words = qFromLittleEndian<quint32>(record);
        const quint16 function = qFromLittleEndian<quint16>(record + 4);
        // A length below 3 could not cover the record's own head, and zero would never move the
        // loop on. Doubling is done in 64 bits, since a 32-bit length could wrap.
        if (words < 3 || qint64(words) * 2 > data.size() - at)
            return std::nullopt;
        const Record r(record, words);
        if (r.params() < fixedPart(function) || !contentsFit(function, r, objects))
            return std::nullopt;
        // The record gives the height before the width. Negative extents only flip an axis, so the
        // sign is dropped, and the first extent with both sides non-zero is kept.
        if (function == setWindowExtent && windowExtent.isEmpty())
            windowExtent = QSize(qAbs(qint16(r.at(1))), qAbs(qint16(r.at(0))));
        // fromRawData() only points into data; the bytes are copied by the append that follows.
        const QByteArray kept = function == createFont ? withWholeFont(record, words)
                                                       : QByteArray::fromRawData(record, qsizetype(words) * 2);
        file.append(kept);
        largest = qMax(largest, quint32(kept.size() / 2));
        ++records;
        at += qsizetype(words) * 2;
        ended = function == endFunction;
    }
    // Returned before the header is updated, so its size fields still hold the input's values.
    if (records > maxRecords)
        return file;
    // Data that stops without an end record gets one of three words, the length largest starts
    // from.
    if (!ended)
        file.append("\x03\x00\x00\x00\x00\x00", 6);
    // Must follow the last append: the header states the file's size and its longest record in
    // words, and both may have changed through padding, an added end record or dropped trailing
    // bytes.
    qToLittleEndian<quint32>(quint32(file.size() / 2), file.data() + 6);
    qToLittleEndian<quint32>(largest, file.data() + 12);
    return file;
}

} // namespace kv::MetafileRecordCheck
