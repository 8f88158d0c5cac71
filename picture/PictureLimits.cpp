/*
 * Checks announced sizes. Sides are tested first, so two sides within the cap multiply to below
 * 2^32.
 */
#include "picture/PictureLimits.h"

#include "base/Failure.h"

namespace kv::PictureLimits {

void check(qint64 width, qint64 height, qint64 maxPixels)
{
    if (width > maxSide || height > maxSide || width * height > maxPixels)
        throw PictureError(QStringLiteral("Picture too large (%1x%2)").arg(width).arg(height));
}

} // namespace kv::PictureLimits
