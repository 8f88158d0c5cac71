#include "picture/Picture.h"

#include "picture/BitmapPicture.h"
#include "base/Failure.h"
#include "picture/IconPicture.h"
#include "picture/JpegPicture.h"
#include "picture/MetafilePicture.h"
#include "picture/PictureFile.h"
#include "picture/PictureFormats.h"
#include "picture/PngPicture.h"

namespace kv {

Picture::~Picture() = default;

std::shared_ptr<Picture> Picture::load(const QString &path, const LoadBudget &budget)
{
    const QString extension = pictureExtension(path);
    const PictureFormat *format = findPictureFormat(extension);
    if (!format)
        throw PictureError(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));

    QByteArray data = readPictureFile(path, budget.fileBytes);
    switch (format->kind) {
    case PictureKind::Metafile:
        return std::make_shared<MetafilePicture>(data, budget);
    case PictureKind::Icon:
        return std::make_shared<IconPicture>(data);
    case PictureKind::Bitmap:
        return std::make_shared<BitmapPicture>(data);
    case PictureKind::Png:
        return std::make_shared<PngPicture>(std::move(data), budget);
    case PictureKind::Jpeg:
        return std::make_shared<JpegPicture>(std::move(data), budget);
    }
    throw PictureError(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
}

} // namespace kv
