/*
 * Makes one run of a picture's rows into filtered and deflated bytes that can be joined with those
 * of other runs into a single zlib stream. The rows are first brought into the PNG's layout
 * together with the row above them, then four filters are tried on a small sample and the best one
 * is applied to the whole run. The Adler-32 and the length of the filtered bytes go back with the
 * deflated data, because joining the pieces takes both to work out the checksum of the whole
 * stream.
 */
#include "picture/PngBand.h"

#include "base/Failure.h"
#include "picture/DeflatePiece.h"
#include "picture/PngRowFilter.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace kv {

namespace {

[[noreturn]] void tooLarge()
{
    throw Failure(QStringLiteral("Cannot write the picture as PNG. Out of memory."));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// The band's rows in the PNG's layout, with the row above the band that its first row is
// filtered against. Rows already in that layout are read where they are.
class BandRows {
public:
    BandRows(const QImage &pixels, QImage::Format layout, int first, int end)
        : m_top(first > 0 ? first - 1 : 0)
    {
        // Wraps the picture's own memory without copying it, so pixels must outlive this object
        // whenever no conversion follows.
        QImage view(pixels.constScanLine(m_top), pixels.width(), end - m_top, pixels.bytesPerLine(),
                    pixels.format());
        // An image built on existing memory comes without a colour table, and the conversion would
        // then have no colours for the indexes.
        if (pixels.format() == QImage::Format_Indexed8 || pixels.format() == QImage::Format_Mono
            || pixels.format() == QImage::Format_MonoLSB)
            view.setColorTable(pixels.colorTable());
        m_rows = view.format() == layout ? view : view.convertToFormat(layout);
        if (m_rows.isNull())
            tooLarge();
        // Counts only the bytes of the pixels, not the padding at the end of a scan line: 5 RGB
        // pixels are 15 bytes in a line of 16.
        m_length = std::size_t(m_rows.width()) * (layout == QImage::Format_RGBA8888 ? 4 : 3);
        try {
            // The picture's first row has none above it; PNG has it filtered against zeros.
            if (first == 0)
                m_blank.assign(m_length, 0);
        } catch (const std::bad_alloc &) {
            tooLarge();
        }
    }

    std::size_t length() const { return m_length; }
    const std::uint8_t *row(int y) const { return m_rows.constScanLine(y - m_top); }
    const std::uint8_t *above(int y) const { return y == 0 ? m_blank.data() : row(y - 1); }

private:
    int m_top;
    QImage m_rows;
    std::size_t m_length = 0;
    std::vector<std::uint8_t> m_blank;
};

// Up first: a row equal to the one above (a desktop's flat areas) costs nothing with it.
constexpr std::array<PngRowFilter::Type, 4> candidates = {PngRowFilter::Up, PngRowFilter::Sub,
                                                          PngRowFilter::Paeth, PngRowFilter::Average};

// Writes each row as its filter type byte followed by its filtered bytes, so out must hold
// length() + 1 bytes for every entry of which.
void filterRows(const BandRows &rows, PngRowFilter::Type type, const std::vector<int> &which,
                std::size_t bpp, std::uint8_t *out)
{
    for (const int y : which) {
        out[0] = type;
        PngRowFilter::apply(type, rows.row(y), rows.above(y), rows.length(), bpp, out + 1);
        out += rows.length() + 1;
    }
}

// Two pairs of neighbouring rows, from the band's start and its middle: a pair shows what the
// filters against the row above gain.
std::vector<int> sampleRows(int first, int end)
{
    // Bands this short are sampled whole. From five rows on the two pairs never overlap: rows 10
    // to 15 (exclusive) give 10, 11, 12 and 13.
    if (end - first <= 4) {
        std::vector<int> all;
        for (int y = first; y < end; ++y)
            all.push_back(y);
        return all;
    }
    const int middle = first + (end - first) / 2;
    return {first, first + 1, middle, middle + 1};
}

PngRowFilter::Type chooseFilter(libdeflate_compressor *compressor, const BandRows &rows,
                                int first, int end, std::size_t bpp)
{
    const std::vector<int> sample = sampleRows(first, end);
    const std::size_t size = sample.size() * (rows.length() + 1);
    std::vector<std::uint8_t> filtered, compressed;
    try {
        filtered.resize(size);
        compressed.resize(libdeflate_deflate_compress_bound(compressor, size));
    } catch (const std::bad_alloc &) {
        tooLarge();
    }
    PngRowFilter::Type best = candidates.front();
    // One more than a result can take, so the first filter that compresses at all beats it. If
    // none does, the first candidate stands.
    std::size_t bestSize = compressed.size() + 1;
    for (const PngRowFilter::Type type : candidates) {
        filterRows(rows, type, sample, bpp, filtered.data());
        const std::size_t got = libdeflate_deflate_compress(compressor, filtered.data(), size,
                                                            compressed.data(), compressed.size());
        // A result of 0 means that the output did not fit. On a tie the earlier candidate stays.
        if (got != 0 && got < bestSize) {
            bestSize = got;
            best = type;
        }
    }
    return best;
}

} // namespace

PngBand::Piece PngBand::encode(const QImage &pixels, QImage::Format layout, int first, int end,
                               int level, bool last)
{
    const BandRows rows(pixels, layout, first, end);
    const std::size_t bpp = layout == QImage::Format_RGBA8888 ? 4 : 3;
    // Each call has a compressor of its own, since one cannot serve two threads at once.
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level));
    if (!compressor)
        tooLarge();
    const PngRowFilter::Type type = chooseFilter(compressor.get(), rows, first, end, bpp);

    Piece piece;
    std::vector<std::uint8_t> filtered;
    try {
        filtered.resize(std::size_t(end - first) * (rows.length() + 1));
    } catch (const std::bad_alloc &) {
        tooLarge();
    }
    std::uint8_t *out = filtered.data();
    for (int y = first; y < end; ++y) {
        out[0] = type;
        PngRowFilter::apply(type, rows.row(y), rows.above(y), rows.length(), bpp, out + 1);
        out += rows.length() + 1;
    }
    piece.filteredSize = filtered.size();
    // 1 is the Adler-32 of no data, the start that combining the pieces' values relies on.
    piece.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
    piece.deflated = DeflatePiece::compress(compressor.get(), filtered.data(), filtered.size(), last);
    return piece;
}

} // namespace kv
