#pragma once

#include <QByteArray>
#include <QImage>
#include <memory>

namespace kv {

// Qt's reader for one picture format, chosen by name and never by the content.
class RasterReader {
public:
    RasterReader(const QByteArray &data, const char *format);
    ~RasterReader();
    RasterReader(const RasterReader &) = delete;
    RasterReader &operator=(const RasterReader &) = delete;

    int imageCount() const;
    // Reads image index (0 for formats with one image); a null image when it does not read.
    // Throws PictureError when the image announces a size beyond the caps.
    QImage read(int index);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace kv
