/*
 * Turns a picture file into the Picture subclass its extension stands for: the extension picks a
 * format, the file is read whole, and its bytes go to that class's constructor.
 */
#include "platform/Picture.h"

#include "platform/BitmapPicture.h"
#include "platform/Failure.h"
#include "platform/IconPicture.h"
#include "platform/JpegPicture.h"
#include "platform/MetafilePicture.h"
#include "platform/PictureFile.h"
#include "platform/PictureFormats.h"
#include "platform/PngPicture.h"

namespace kv {

Picture::~Picture() = default;

std::shared_ptr<Picture> Picture::load(const QString &path)
{
    const QString extension = pictureExtension(path);
    const PictureFormat *format = findPictureFormat(extension);
    // Checked before reading, so an unknown extension fails without the file being opened.
    if (!format)
        throw PictureError(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));

    QByteArray data = readPictureFile(path);
    switch (format->kind) {
    case PictureKind::Metafile:
        return std::make_shared<MetafilePicture>(data);
    case PictureKind::Icon:
        return std::make_shared<IconPicture>(data);
    case PictureKind::Bitmap:
        return std::make_shared<BitmapPicture>(data);
    case PictureKind::Png:
        return std::make_shared<PngPicture>(std::move(data));
    case PictureKind::Jpeg:
        return std::make_shared<JpegPicture>(std::move(data));
    }
    // Reached only when the format's kind matches no case above; a kind added to the enum needs
    // its own case here.
    throw PictureError(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
}

} // namespace kv
