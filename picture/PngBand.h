#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

// A run of a picture's rows made into one piece of its PNG image data on its own: converted to
// the PNG's pixel layout, filtered and deflated, so that the bands of a large picture can be
// encoded each on its own core. The band takes one filter for all its rows, the one that
// compresses a few sample rows best: choosing per row by the usual estimate cost more time than
// deflate and gave no smaller files on screenshots.
class PngBand {
public:
    struct Piece {
        std::vector<std::uint8_t> deflated;
        std::uint32_t adler = 1;
        std::size_t filteredSize = 0;
    };

    // pixels: the picture in any format; layout: QImage::Format_RGB888 or Format_RGBA8888.
    // Rows first to end (exclusive). Throws Failure when memory runs short.
    static Piece encode(const QImage &pixels, QImage::Format layout, int first, int end,
                        int level, bool last);
};

} // namespace kv
