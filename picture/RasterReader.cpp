#include "picture/RasterReader.h"

#include "picture/PictureLimits.h"

#include <QBuffer>
#include <QImageReader>

namespace kv {

struct RasterReader::Parts {
    QByteArray data;
    QBuffer buffer;
    QImageReader reader;
};

RasterReader::RasterReader(const QByteArray &data, const char *format) : m_parts(new Parts)
{
    m_parts->data = data;
    m_parts->buffer.setData(m_parts->data);
    m_parts->buffer.open(QIODevice::ReadOnly);
    m_parts->reader.setDevice(&m_parts->buffer);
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
    if (index > 0 && !reader.jumpToImage(index))
        return QImage();
    const QSize size = reader.size();
    if (size.isValid())
        PictureLimits::check(size.width(), size.height(), PictureLimits::maxWholePixels);
    return reader.read();
}

} // namespace kv
