#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

namespace kv {

// Shrinks a picture that arrives row by row by whole factors across and down, averaging each
// block of source pixels, so only one row of sums is held besides the reduced picture. The
// factors may differ: the picture is stretched to its target anyway.
class BoxReducer {
public:
    // Rows come as 32-bit pixels in QImage::Format_ARGB32 order; with alpha false the
    // alpha bytes are ignored.
    BoxReducer(const QSize &source, int factorX, int factorY, bool alpha);

    // Factors that bring source down to no less than pixels (1 where it is smaller already).
    static QSize factorsFor(const QSize &source, const QSize &pixels);

    bool isValid() const { return !m_image.isNull(); }
    void addRow(const unsigned char *row);
    QImage take();

    static void addRowTo(void *reducer, const unsigned char *row, int y);

private:
    void emitRow(int rows);

    QSize m_source;
    int m_fx;
    int m_fy;
    bool m_alpha;
    int m_row = 0;
    QImage m_image;
    std::vector<std::uint32_t> m_sums;
};

} // namespace kv
