/*
 * Sets up a QImageReader over bytes in memory or over a file device and reads single images from
 * it. Both constructors create their device first and then share setUp(); read() checks the
 * announced size before any pixels are decoded.
 */
#include "picture/RasterReader.h"

#include "picture/PictureFileDevice.h"
#include "picture/PictureLimits.h"

#include <QBuffer>
#include <QImageReader>

namespace kv {

// Members are destroyed in reverse order, so the reader goes before the devices it reads from, and
// the buffer before its data.
struct RasterReader::Parts {
    QByteArray data;
    QBuffer buffer;
    std::unique_ptr<PictureFileDevice> file;
    QImageReader reader;
};

RasterReader::RasterReader(const QByteArray &data, const char *format) : m_parts(new Parts)
{
    m_parts->data = data;
    m_parts->buffer.setData(m_parts->data);
    m_parts->buffer.open(QIODevice::ReadOnly);
    setUp(&m_parts->buffer, format);
}

RasterReader::RasterReader(const PictureFile &file, const char *format) : m_parts(new Parts)
{
    m_parts->file = std::make_unique<PictureFileDevice>(file);
    setUp(m_parts->file.get(), format);
}

void RasterReader::setUp(QIODevice *device, const char *format)
{
    m_parts->reader.setDevice(device);
    m_parts->reader.setFormat(format);
    m_parts->reader.setDecideFormatFromContent(false);
    m_parts->reader.setAutoTransform(false);
    // Our own cap speaks first; Qt's would only say the picture does not read.
    m_parts->reader.setAllocationLimit(int(PictureLimits::maxWholePixels * 4 / (1024 * 1024)) + 1);
}

RasterReader::~RasterReader() = default;

int RasterReader::imageCount() const
{
    return m_parts->reader.imageCount();
}

QImage RasterReader::read(int index)
{
    QImageReader &reader = m_parts->reader;
    // Index 0 needs no jump, so formats that cannot jump still give their one image.
    if (index > 0 && !reader.jumpToImage(index))
        return QImage();
    // When no size is announced, this check is skipped and only the allocation limit from setUp()
    // applies.
    const QSize size = reader.size();
    if (size.isValid())
        PictureLimits::check(size.width(), size.height(), PictureLimits::maxWholePixels);
    return reader.read();
}

} // namespace kv
