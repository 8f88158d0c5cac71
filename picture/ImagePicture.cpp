/*
 * Holds a decoded image, draws it through m_stretch and gives out its PNG bytes, from a stored
 * encoding if there is one.
 */
#include "picture/ImagePicture.h"

#include "picture/PngEncoder.h"
#include "picture/PngEncoding.h"

#include <utility>

namespace kv {

ImagePicture::ImagePicture(QImage image) : m_image(std::move(image)) {}

ImagePicture::ImagePicture(QImage image, QByteArray png)
    : m_image(std::move(image)), m_encoding(std::make_shared<const PngEncoding>(std::move(png)))
{
}

void ImagePicture::draw(QPainter &painter, const QRect &target) const
{
    m_stretch.draw(painter, target, m_image);
}

void ImagePicture::encodeInBackground()
{
    // Bytes given at construction or an encoding already begun are kept.
    if (!m_encoding)
        m_encoding = std::make_shared<const PngEncoding>(m_image);
}

QByteArray ImagePicture::png() const
{
    return m_encoding ? m_encoding->bytes() : PngEncoder::encode(m_image);
}

} // namespace kv
