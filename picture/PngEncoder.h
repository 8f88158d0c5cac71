#pragma once

#include <QByteArray>
#include <QImage>

namespace kv {

// Writes pixels as a PNG file's bytes, fast enough to keep up with a tester who pastes or
// captures a 4K frame and goes on typing: every row gets the PNG filter that suits it best,
// then the whole image data is deflated in one pass with libdeflate at a middle level.
// Pictures with an alpha channel keep it (RGBA); all others are written as RGB.
class PngEncoder {
public:
    // libdeflate's level, 1 (fastest) to 12; the default keeps files near zlib level 6's size
    // at a fraction of its time.
    static constexpr int defaultLevel = 2;

    // Throws Failure when the picture is null or its data cannot be held.
    static QByteArray encode(const QImage &image, int level = defaultLevel);
};

} // namespace kv
