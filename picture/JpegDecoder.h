#pragma once

#include "picture/DecodeStatus.h"

#include "picture/CpuDeadline.h"

#include <QImage>
#include <QSize>
#include <cstddef>

namespace kv {

// libjpeg decompression of a JPEG file held in memory. A fatal decoder error gives a
// LibraryError status with the decoder's message number and text; warnings about damaged data
// are not failures.
class JpegDecoder {
public:
    JpegDecoder(const unsigned char *data, std::size_t size);

    // Decoding past this deadline stops with an OverBudget status.
    void setDeadline(CpuDeadline deadline) { m_deadline = deadline; }

    DecodeStatus readHeader(QSize &size) const;

    // Decodes at scaleEighths / 8 of the full size (1 to 8), using libjpeg's DCT scaling.
    DecodeStatus decode(int scaleEighths, QImage &image) const;

    // The size libjpeg produces at scaleEighths / 8.
    static QSize scaledSize(const QSize &full, int scaleEighths);

private:
    const unsigned char *m_data;
    std::size_t m_size;
    CpuDeadline m_deadline;
};

} // namespace kv
