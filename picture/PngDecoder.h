#pragma once

#include <QByteArray>
#include <QSize>
#include <cstddef>
#include <memory>

namespace kv {

// libpng reading of a PNG file held in memory, row by row, every row handed over as 32-bit
// pixels in QImage::Format_ARGB32 order (non-premultiplied).
class PngDecoder {
public:
    enum class Outcome { Ok, ShortFile, BadSignature, ReaderError, OutOfMemory };
    using RowSink = void (*)(void *context, const unsigned char *row, int y);

    PngDecoder(const unsigned char *data, std::size_t size);
    ~PngDecoder();
    PngDecoder(const PngDecoder &) = delete;
    PngDecoder &operator=(const PngDecoder &) = delete;

    // Reads the signature and the chunks before the image data.
    Outcome readHeader();
    QSize size() const;
    bool interlaced() const;
    bool hasAlpha() const;

    // Reads every row and the chunks after the image data. A non-interlaced file is decoded
    // with one row in memory; an interlaced one needs the whole picture.
    Outcome readRows(RowSink sink, void *context);

    // libpng's text of the last ReaderError.
    const QByteArray &readerMessage() const;

    struct Session;

private:
    std::unique_ptr<Session> m_session;
};

} // namespace kv
