#include "widgets/marking/PicturePixels.h"

#include "picture/IconPicture.h"
#include "picture/ImagePicture.h"
#include "picture/MetafilePicture.h"

#include <QPainter>

namespace kv {

QImage picturePixels(const Picture &picture)
{
    if (const auto *image = dynamic_cast<const ImagePicture *>(&picture))
        return image->image();
    const bool drawn = dynamic_cast<const IconPicture *>(&picture) != nullptr
                       || dynamic_cast<const MetafilePicture *>(&picture) != nullptr;
    QImage pixels(picture.size(), drawn ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    pixels.fill(drawn ? Qt::transparent : Qt::white);
    QPainter painter(&pixels);
    picture.draw(painter, QRect(QPoint(0, 0), picture.size()));
    return pixels;
}

} // namespace kv
