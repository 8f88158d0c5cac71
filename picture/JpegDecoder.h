#pragma once

#include "picture/DecodeStatus.h"

#include "picture/CpuDeadline.h"

#include <QImage>
#include <QSize>

namespace kv {

class PictureFile;

// libjpeg decompression of a JPEG file, streamed from the file in chunks. A fatal decoder error
// gives a LibraryError status with the decoder's message number and text; warnings about damaged
// data are not failures, and a file that ends early decodes as far as it goes, as with libjpeg's
// own sources. A file that cannot be read gives ReadError.
class JpegDecoder {
public:
    explicit JpegDecoder(const PictureFile &file);

    // Decoding past this deadline stops with an OverBudget status.
    void setDeadline(CpuDeadline deadline) { m_deadline = deadline; }

    DecodeStatus readHeader(QSize &size) const;

    // Decodes at scaleEighths / 8 of the full size (1 to 8), using libjpeg's DCT scaling.
    DecodeStatus decode(int scaleEighths, QImage &image) const;

    // The size libjpeg produces at scaleEighths / 8.
    static QSize scaledSize(const QSize &full, int scaleEighths);

private:
    const PictureFile &m_file;
    CpuDeadline m_deadline;
};

} // namespace kv
