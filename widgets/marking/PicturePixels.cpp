#include "widgets/marking/PicturePixels.h"

#include "picture/ImagePicture.h"
#include "picture/PngPicture.h"

#include <QPainter>

namespace kv {

QImage picturePixels(const Picture &picture)
{
    if (const auto *image = dynamic_cast<const ImagePicture *>(&picture))
        return image->image();
    // Drawn at its own size, a PNG decodes whole and keeps that copy: taking it spares a
    // second picture's worth of memory and its copying, a good part of a large PNG's decode.
    if (const auto *png = dynamic_cast<const PngPicture *>(&picture)) {
        QImage nothing(1, 1, QImage::Format_RGB32);
        QPainter clipped(&nothing);
        png->draw(clipped, QRect(QPoint(0, 0), png->size()));
        if (png->decoded().size() == png->size())
            return png->decoded();
    }
    const bool drawn = picture.leavesTransparent();
    QImage pixels(picture.size(), drawn ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    pixels.fill(drawn ? Qt::transparent : Qt::white);
    QPainter painter(&pixels);
    picture.draw(painter, QRect(QPoint(0, 0), picture.size()));
    return pixels;
}

} // namespace kv
