#pragma once

#include "picture/DecodeStatus.h"

#include "picture/CpuDeadline.h"

#include <QSize>
#include <memory>

namespace kv {

class PictureFile;

// libpng reading of a PNG file, streamed from the file in chunks, row by row, every row handed
// over as 32-bit pixels in QImage::Format_ARGB32 order (non-premultiplied). A refusal by libpng
// gives a LibraryError status with libpng's text (zlib's, prefixed "IDAT: ", for damaged image
// data); a file that ends early gives ShortFile, one that cannot be read ReadError.
class PngDecoder {
public:
    using RowSink = void (*)(void *context, const unsigned char *row, int y);

    explicit PngDecoder(const PictureFile &file);
    ~PngDecoder();
    PngDecoder(const PngDecoder &) = delete;
    PngDecoder &operator=(const PngDecoder &) = delete;

    // Reading past this deadline stops with an OverBudget status. Set before readHeader.
    void setDeadline(CpuDeadline deadline);

    // A damaged checksum of any chunk stops the reading, not only of those the picture needs:
    // for bytes that are to be kept as they came. Set before readHeader.
    void setStrict(bool strict);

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
