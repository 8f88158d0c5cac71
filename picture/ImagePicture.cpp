#include "picture/ImagePicture.h"

#include "base/Failure.h"

#include <QBuffer>
#include <QImageWriter>

#include <utility>

namespace kv {

ImagePicture::ImagePicture(QImage image) : m_image(std::move(image)) {}

void ImagePicture::draw(QPainter &painter, const QRect &target) const
{
    m_stretch.draw(painter, target, m_image);
}

QByteArray ImagePicture::png() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(m_image))
        throw Failure(QStringLiteral("Cannot write the picture as PNG. ") + writer.errorString());
    return bytes;
}

} // namespace kv
