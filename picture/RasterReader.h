#pragma once

#include <QByteArray>
#include <QImage>
#include <memory>

namespace kv {

class PictureFile;

// Qt's reader for one picture format, chosen by name and never by the content.
class RasterReader {
public:
    RasterReader(const QByteArray &data, const char *format);
    // Reads from the file as the reader needs it, without holding it whole.
    RasterReader(const PictureFile &file, const char *format);
    ~RasterReader();
    RasterReader(const RasterReader &) = delete;
    RasterReader &operator=(const RasterReader &) = delete;

    int imageCount() const;
    // Reads image index (0 for formats with one image); a null image when it does not read.
    // Throws PictureError when the image announces a size beyond the caps.
    QImage read(int index);

private:
    struct Parts;
    void setUp(QIODevice *device, const char *format);

    std::unique_ptr<Parts> m_parts;
};

} // namespace kv
