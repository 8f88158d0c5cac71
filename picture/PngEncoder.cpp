/*
 * Writes an image as a PNG held in memory, using libdeflate for the compression and the checksums.
 * encode brings the pixels to RGB or RGBA bytes, tries the filters on each row and keeps the one
 * with the lowest cost. The filtered rows are then compressed in one go and wrapped into chunks.
 * Failures it checks for are thrown as Failure.
 */
#include "picture/PngEncoder.h"

#include "base/Failure.h"

#include <libdeflate.h>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace kv {

namespace {

// The values are the filter type numbers of the PNG format: they are written in front of each row
// and also index rowFilters and candidates, so their order must not change.
enum Filter : std::uint8_t { None, Sub, Up, Average, Paeth, FilterCount };

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours by taking the one
// nearest to a + b - c. For 10, 20 and 12 the estimate is 18, so 20 wins. Ties go to a, then b, as
// the format demands; a reader that chose otherwise would restore different bytes.
std::uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// One loop per filter, with the first pixel apart, so that the compiler can vectorise the
// simple ones: the filters take most of the encoding time after deflate itself.
template <Filter filter>
void filterRow(const std::uint8_t *row, const std::uint8_t *above, std::size_t length,
               std::size_t bpp, std::uint8_t *out)
{
    // The first pixel has no left neighbour, which counts as zero. Paeth then always predicts the
    // byte above, hence the same line as Up, and Average halves the byte above alone.
    for (std::size_t x = 0; x < bpp; ++x) {
        if constexpr (filter == None || filter == Sub)
            out[x] = row[x];
        else if constexpr (filter == Up || filter == Paeth)
            out[x] = std::uint8_t(row[x] - above[x]);
        else
            out[x] = std::uint8_t(row[x] - above[x] / 2);
    }
    // Differences wrap modulo 256, which the reader undoes by adding: 5 after 250 is stored as 11,
    // and 250 + 11 gives 5 again.
    for (std::size_t x = bpp; x < length; ++x) {
        if constexpr (filter == None)
            out[x] = row[x];
        else if constexpr (filter == Sub)
            out[x] = std::uint8_t(row[x] - row[x - bpp]);
        else if constexpr (filter == Up)
            out[x] = std::uint8_t(row[x] - above[x]);
        else if constexpr (filter == Average)
            out[x] = std::uint8_t(row[x] - (row[x - bpp] + above[x]) / 2);
        else
            out[x] = std::uint8_t(row[x] - paeth(row[x - bpp], above[x], above[x - bpp]));
    }
}

// The sum of the filtered bytes taken as signed: the usual measure of how well a row will
// compress. Summed in 32-bit pieces, which the compiler vectorises.
std::uint64_t cost(const std::uint8_t *filtered, std::size_t length)
{
    // A byte adds at most 128, so a piece sums to at most 2^27 and cannot overflow its 32-bit
    // partial sum.
    constexpr std::size_t piece = std::size_t(1) << 20;
    std::uint64_t sum = 0;
    for (std::size_t start = 0; start < length; start += piece) {
        const std::size_t end = std::min(length, start + piece);
        std::uint32_t partial = 0;
        for (std::size_t x = start; x < end; ++x) {
            // Read as signed, 255 is -1 and costs 1, since a small step down is as good as a small
            // step up.
            const int value = std::int8_t(filtered[x]);
            partial += std::uint32_t(value < 0 ? -value : value);
        }
        sum += partial;
    }
    return sum;
}

using RowFilter = void (*)(const std::uint8_t *, const std::uint8_t *, std::size_t, std::size_t,
                           std::uint8_t *);
// Up first: a row equal to the one above (flat areas of a desktop or a menu) costs nothing with
// it, and no other filter can do better.
constexpr std::array<Filter, FilterCount> filterOrder = {Up, Sub, Paeth, None, Average};
// In the order of the enum, not of filterOrder, because encode picks by the filter's value.
constexpr std::array<RowFilter, FilterCount> rowFilters = {
    filterRow<None>, filterRow<Sub>, filterRow<Up>, filterRow<Average>, filterRow<Paeth>};

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

void appendBigEndian(QByteArray &out, std::uint32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char type[4], const char *data, std::size_t length)
{
    appendBigEndian(out, std::uint32_t(length));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, qsizetype(length));
    // The checksum covers the type and the data but not the length, so start lies after the
    // length. The pointer is taken only after the appends, which may move the buffer.
    const auto *crcStart = reinterpret_cast<const std::uint8_t *>(out.constData() + start);
    appendBigEndian(out, libdeflate_crc32(0, crcStart, length + 4));
}

[[noreturn]] void tooLarge()
{
    throw Failure(QStringLiteral("Cannot write the picture as PNG. Out of memory."));
}

} // namespace

QByteArray PngEncoder::encode(const QImage &image, int level)
{
    if (image.isNull())
        throw Failure(QStringLiteral("Cannot write the picture as PNG. The picture is empty."));
    const bool alpha = image.hasAlphaChannel();
    // Both formats are defined by byte order, not as 32-bit numbers, so the rows match PNG's
    // sample order on any processor.
    const QImage pixels = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull())
        tooLarge();
    const std::size_t bpp = alpha ? 4 : 3;
    // Leaves out the padding QImage puts at a row's end: three RGB pixels make 9 bytes in a
    // 12-byte line.
    const std::size_t length = std::size_t(pixels.width()) * bpp;
    const std::size_t height = std::size_t(pixels.height());

    std::vector<std::uint8_t> filtered;
    std::size_t compressedBound = 0;
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(level));
    if (!compressor)
        tooLarge();
    try {
        // One byte more per row for its filter number: two rows of 9 bytes take 20.
        filtered.resize((length + 1) * height);
    } catch (const std::bad_alloc &) {
        tooLarge();
    }

    std::array<std::vector<std::uint8_t>, FilterCount> candidates;
    for (auto &candidate : candidates)
        candidate.resize(length);
    // Stands in for the row above the first one, which the format takes as zeros.
    const std::vector<std::uint8_t> blank(length, 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t *row = pixels.constScanLine(int(y));
        // The filters compare with the unfiltered row above, so the choice made for one row does
        // not affect the next.
        const std::uint8_t *above = y > 0 ? pixels.constScanLine(int(y - 1)) : blank.data();
        Filter best = None;
        std::uint64_t bestCost = std::numeric_limits<std::uint64_t>::max();
        for (const Filter f : filterOrder) {
            rowFilters[f](row, above, length, bpp, candidates[f].data());
            const std::uint64_t rowCost = cost(candidates[f].data(), length);
            // Strictly less, so on a tie the filter tried earlier stays.
            if (rowCost < bestCost) {
                bestCost = rowCost;
                best = f;
            }
            if (bestCost == 0)
                break;
        }
        std::uint8_t *out = filtered.data() + y * (length + 1);
        out[0] = best;
        std::copy(candidates[best].begin(), candidates[best].end(), out + 1);
    }

    // The bound is the largest size the compressed data can reach, so the buffer is big enough for
    // any content.
    compressedBound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
    std::vector<std::uint8_t> compressed;
    try {
        compressed.resize(compressedBound);
    } catch (const std::bad_alloc &) {
        tooLarge();
    }
    const std::size_t compressedSize = libdeflate_zlib_compress(
        compressor.get(), filtered.data(), filtered.size(), compressed.data(), compressed.size());
    if (compressedSize == 0)
        tooLarge();
    filtered = {};

    QByteArray out;
    // The signature, IHDR and IEND take 45 bytes and each IDAT adds 12, so the 128 cover up to six
    // IDAT chunks; beyond that the array grows by itself.
    out.reserve(qsizetype(compressedSize + 128));
    out.append("\x89PNG\r\n\x1a\n", 8);
    char header[13];
    qToBigEndian(std::uint32_t(pixels.width()), header);
    qToBigEndian(std::uint32_t(pixels.height()), header + 4);
    header[8] = 8;                   // bits per sample
    header[9] = alpha ? 6 : 2;       // RGBA or RGB
    // Deflate compression, the standard filter set and no interlacing.
    header[10] = header[11] = header[12] = 0;
    appendChunk(out, "IHDR", header, sizeof header);
    // Readers take any split of the data; chunks of 1 MiB keep every length far from the limit.
    constexpr std::size_t chunk = std::size_t(1) << 20;
    // Compressed data of 2.5 MiB gives two full chunks and one of half a MiB.
    for (std::size_t at = 0; at < compressedSize; at += chunk)
        appendChunk(out, "IDAT", reinterpret_cast<const char *>(compressed.data() + at),
                    std::min(chunk, compressedSize - at));
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace kv
