#pragma once

#include "picture/DecodeStatus.h"

#include "picture/CpuDeadline.h"

#include <QSize>
#include <cstddef>
#include <memory>

namespace kv {

// libpng reading of a PNG file held in memory, row by row, every row handed over as 32-bit
// pixels in QImage::Format_ARGB32 order (non-premultiplied). A refusal by libpng gives a
// LibraryError status with libpng's text (zlib's, prefixed "IDAT: ", for damaged image data).
class PngDecoder {
public:
    using RowSink = void (*)(void *context, const unsigned char *row, int y);

    PngDecoder(const unsigned char *data, std::size_t size);
    ~PngDecoder();
    PngDecoder(const PngDecoder &) = delete;
    PngDecoder &operator=(const PngDecoder &) = delete;

    // Reading rows past this deadline stops with an OverBudget status.
    void setDeadline(CpuDeadline deadline);

    // Reads the signature and the chunks before the image data.
    DecodeStatus readHeader();
    QSize size() const;
    bool interlaced() const;
    bool hasAlpha() const;

    // Reads every row and the chunks after the image data. A non-interlaced file is decoded
    // with one row in memory; an interlaced one needs the whole picture.
    DecodeStatus readRows(RowSink sink, void *context);

    struct Session;

private:
    std::unique_ptr<Session> m_session;
};

} // namespace kv
