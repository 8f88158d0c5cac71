/*
 * Picks the picture class from the file's extension and builds it from the opened file. The
 * extension is looked up before the file is opened, so an unknown one fails without touching the
 * disk.
 */
#include "picture/Picture.h"

#include "picture/BitmapPicture.h"
#include "base/Failure.h"
#include "picture/IconPicture.h"
#include "picture/JpegPicture.h"
#include "picture/MetafileModule.h"
#include "picture/MetafileModuleLoader.h"
#include "picture/PictureFile.h"
#include "picture/PictureFormats.h"
#include "picture/PictureLimits.h"
#include "picture/PngPicture.h"

namespace kv {

Picture::~Picture() = default;

std::shared_ptr<Picture> Picture::load(const QString &path, const LoadBudget &budget, const QSize &pixels)
{
    const QString extension = pictureExtension(path);
    const PictureFormat *format = findPictureFormat(extension);
    if (!format)
        throw PictureError(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));

    PictureFile file = PictureFile::open(path, budget.fileBytes);
    // Kinds read whole into memory obey the smaller of the two caps; readAll throws if the file is
    // larger.
    const qint64 heldBytes = qMin(budget.fileBytes, PictureLimits::maxHeldFileBytes);
    switch (format->kind) {
    case PictureKind::Metafile:
        return MetafileModuleLoader::module().open(file.readAll(heldBytes), budget);
    case PictureKind::Icon:
        return std::make_shared<IconPicture>(file.readAll(heldBytes));
    case PictureKind::Bitmap:
        // PictureFile can be moved but not copied; here it stays owned by this function, while the
        // PNG and JPEG pictures take it over.
        return std::make_shared<BitmapPicture>(file);
    case PictureKind::Png:
        return std::make_shared<PngPicture>(std::move(file), budget, pixels);
    case PictureKind::Jpeg:
        return std::make_shared<JpegPicture>(std::move(file), budget, pixels);
    }
    // Reached only if a format carries a kind with no case above.
    throw PictureError(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
}

} // namespace kv
