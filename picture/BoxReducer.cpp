/*
 * Adds incoming rows up per source column and, when a block's last row or the picture's last row
 * arrives, divides the sums into one output row. Rows must come from top to bottom, and take comes
 * after the last. With both factors 1 no sums exist and rows are copied straight into the image.
 */
#include "picture/BoxReducer.h"

#include <algorithm>
#include <cstring>

namespace kv {

namespace {
// Where the alpha byte of a 32-bit pixel lies in memory.
constexpr std::size_t alphaByte = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;
}

BoxReducer::BoxReducer(const QSize &source, int factorX, int factorY, bool alpha)
    : m_source(source), m_fx(std::max(1, factorX)), m_fy(std::max(1, factorY)), m_alpha(alpha)
{
    // Rounded up so that a partial block at the edge gets its own pixel: 10 columns by 4 give 3.
    const int width = (source.width() + m_fx - 1) / m_fx;
    const int height = (source.height() + m_fy - 1) / m_fy;
    const bool reduced = m_fx > 1 || m_fy > 1;
    // Averages come out weighted by alpha, hence premultiplied; copied rows keep their straight
    // colours.
    const QImage::Format format = !alpha ? QImage::Format_RGB32
                                  : reduced ? QImage::Format_ARGB32_Premultiplied
                                            : QImage::Format_ARGB32;
    m_image = QImage(width, height, format);
    if (reduced && !m_image.isNull())
        m_sums.assign(std::size_t(source.width()) * 4, 0);
}

QSize BoxReducer::factorsFor(const QSize &source, const QSize &pixels)
{
    // Rounding down keeps the result large enough: 1000 to 300 gives factor 3 and 334 pixels.
    return QSize(std::max(1, source.width() / std::max(1, pixels.width())),
                 std::max(1, source.height() / std::max(1, pixels.height())));
}

void BoxReducer::addRowTo(void *reducer, const unsigned char *row, int)
{
    static_cast<BoxReducer *>(reducer)->addRow(row);
}

void BoxReducer::addRow(const unsigned char *row)
{
    if (m_image.isNull() || m_row >= m_source.height())
        return;
    if (m_sums.empty()) {
        uchar *line = m_image.scanLine(m_row);
        std::memcpy(line, row, std::size_t(m_source.width()) * 4);
        if (!m_alpha) {
            auto *pixels = reinterpret_cast<QRgb *>(line);
            for (int x = 0; x < m_source.width(); ++x)
                pixels[x] |= 0xff000000u;
        }
        ++m_row;
        return;
    }

    const std::size_t count = std::size_t(m_source.width()) * 4;
    std::uint32_t *sums = m_sums.data();
    if (!m_alpha) {
        for (std::size_t i = 0; i < count; ++i)
            sums[i] += row[i];
    } else {
        // Transparent pixels must not lend their colour to the average.
        for (std::size_t i = 0; i < count; i += 4) {
            // A row adds at most 255 * 255 = 65025 to a sum, so 32 bits hold 66051 rows of a
            // block.
            const std::uint32_t a = row[i + alphaByte];
            for (std::size_t k = 0; k < 4; ++k)
                sums[i + k] += k == alphaByte ? a : row[i + k] * a;
        }
    }
    ++m_row;
    if (m_row % m_fy == 0 || m_row == m_source.height())
        emitRow((m_row - 1) % m_fy + 1);
}

void BoxReducer::emitRow(int rows)
{
    const int y = (m_row - 1) / m_fy;
    auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(y));
    const std::uint32_t *sums = m_sums.data();
    const int width = m_source.width();
    for (int ox = 0, x = 0; x < width; ++ox) {
        const int end = std::min(width, x + m_fx);
        std::uint64_t total[4] = {0, 0, 0, 0};
        for (; x < end; ++x) {
            for (std::size_t k = 0; k < 4; ++k)
                total[k] += sums[4 * std::size_t(x) + k];
        }
        // The source pixels really in this block, fewer at the right edge.
        const std::uint64_t n = std::uint64_t(end - ox * m_fx) * std::uint64_t(rows);
        unsigned char bytes[4];
        for (std::size_t k = 0; k < 4; ++k) {
            // An opaque red pixel beside a transparent one sums to red 65025 and alpha 255. With n
            // = 2, red is (65025 + 255) / 510 = 128 and alpha (255 + 1) / 2 = 128, which is
            // half-transparent red, premultiplied.
            const std::uint64_t d = (m_alpha && k != alphaByte) ? n * 255 : n;
            bytes[k] = static_cast<unsigned char>((total[k] + d / 2) / d);
        }
        if (!m_alpha)
            bytes[alphaByte] = 0xff;
        std::memcpy(&out[ox], bytes, 4);
    }
    std::fill(m_sums.begin(), m_sums.end(), 0u);
}

QImage BoxReducer::take()
{
    return std::move(m_image);
}

} // namespace kv
