/*
 * Computes a PNG row's filtered bytes into a separate output buffer. apply() picks the filter once
 * per row and hands over to a template instance in which the filter is a compile-time constant, so
 * the byte loops hold no switch. The input rows stay unchanged, since each difference needs the
 * original bytes to the left and above.
 */
#include "picture/PngRowFilter.h"

namespace kv {

namespace {

// Written without branches, so that the compiler can do many bytes at once: Paeth was the
// costliest step of encoding with a branch per byte.
inline std::uint8_t paeth(int a, int b, int c)
{
    // These are the distances of a + b - c from a, b and c, with the common terms cancelled. For a
    // = 10, b = 20, c = 12 they are 8, 2 and 6, so b is returned. Ties go to a, then b, then c, an
    // order the decoder must share.
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int pc2 = a + b - 2 * c;
    const int pc = pc2 < 0 ? -pc2 : pc2;
    const int bOrC = pb <= pc ? b : c;
    return std::uint8_t(pa <= pb && pa <= pc ? a : bOrC);
}

template <PngRowFilter::Type type>
void filterRow(const std::uint8_t *row, const std::uint8_t *above, std::size_t length,
               std::size_t bpp, std::uint8_t *out)
{
    // The first pixel has no left neighbour, which counts as zero: Sub then leaves the byte alone,
    // and Paeth's guess becomes the byte above. A row shorter than one pixel ends here too.
    const std::size_t first = bpp < length ? bpp : length;
    for (std::size_t x = 0; x < first; ++x) {
        if constexpr (type == PngRowFilter::None || type == PngRowFilter::Sub)
            out[x] = row[x];
        else if constexpr (type == PngRowFilter::Up || type == PngRowFilter::Paeth)
            out[x] = std::uint8_t(row[x] - above[x]);
        else
            out[x] = std::uint8_t(row[x] - above[x] / 2);
    }
    // Differences wrap modulo 256, as the decoder's additions do: 5 - 250 is stored as 11.
    for (std::size_t x = first; x < length; ++x) {
        if constexpr (type == PngRowFilter::None)
            out[x] = row[x];
        else if constexpr (type == PngRowFilter::Sub)
            out[x] = std::uint8_t(row[x] - row[x - bpp]);
        else if constexpr (type == PngRowFilter::Up)
            out[x] = std::uint8_t(row[x] - above[x]);
        else if constexpr (type == PngRowFilter::Average)
            out[x] = std::uint8_t(row[x] - ((row[x - bpp] + above[x]) >> 1));
        else
            out[x] = std::uint8_t(row[x] - paeth(row[x - bpp], above[x], above[x - bpp]));
    }
}

} // namespace

void PngRowFilter::apply(Type type, const std::uint8_t *row, const std::uint8_t *above,
                         std::size_t length, std::size_t bpp, std::uint8_t *out)
{
    switch (type) {
    case None:
        return filterRow<None>(row, above, length, bpp, out);
    case Sub:
        return filterRow<Sub>(row, above, length, bpp, out);
    case Up:
        return filterRow<Up>(row, above, length, bpp, out);
    case Average:
        return filterRow<Average>(row, above, length, bpp, out);
    case Paeth:
        return filterRow<Paeth>(row, above, length, bpp, out);
    }
}

} // namespace kv
