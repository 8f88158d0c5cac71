#pragma once

#include <QByteArray>
#include <QImage>

namespace kv {

// Writes pixels as a PNG file's bytes, fast enough that a tester who pastes or captures a 4K
// frame and saves the bug at once hardly waits: the rows are cut into one band per core, and
// every band is filtered and deflated with libdeflate on its own thread, the pieces joined into
// the one zlib stream a PNG holds. How the rows are cut, and so the exact bytes, follows the
// number of cores; the pixels are always the same.
// Pictures with an alpha channel keep it (RGBA); all others are written as RGB.
class PngEncoder {
public:
    // libdeflate's level, 1 (fastest) to 12. With a filter chosen by trial for each band, level
    // 1 gives files as small as a filter per row did at level 2, and is the faster by half.
    static constexpr int defaultLevel = 1;
    // Fewer rows per band would cost size for little time.
    static constexpr int minBandRows = 64;

    // bands: 0 for one per core. Throws Failure when the picture is null or its data cannot
    // be held.
    static QByteArray encode(const QImage &image, int level = defaultLevel, int bands = 0);
};

} // namespace kv
