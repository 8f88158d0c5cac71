#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>

namespace kv {

// libjpeg decompression of a JPEG file held in memory. Each step returns 0 on success or the
// decoder's message number of the fatal error that stopped it (tooManyScans for a
// progressive file that would take too long); warnings about damaged data are not failures.
class JpegDecoder {
public:
    static constexpr int tooManyScans = -1;
    static constexpr int outOfMemory = -2;

    JpegDecoder(const unsigned char *data, std::size_t size);

    int readHeader(QSize &size) const;

    // Decodes at scaleEighths / 8 of the full size (1 to 8), using libjpeg's DCT scaling.
    int decode(int scaleEighths, QImage &image) const;

    // The size libjpeg produces at scaleEighths / 8.
    static QSize scaledSize(const QSize &full, int scaleEighths);

private:
    const unsigned char *m_data;
    std::size_t m_size;
};

} // namespace kv
