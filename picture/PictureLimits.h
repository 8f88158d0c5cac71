#pragma once

#include <QSize>

namespace kv {

// Caps for pictures whose headers announce more than the program can sensibly hold. Kinds
// that are decoded in reduced form (JPEG, non-interlaced PNG) keep far less than the full
// area in memory and may be larger than kinds that must be decoded whole.
namespace PictureLimits {
constexpr qint64 maxSide = 65535;
constexpr qint64 maxReducedPixels = qint64(1) << 28;
constexpr qint64 maxWholePixels = qint64(1) << 26;
constexpr qint64 maxFileBytes = qint64(1) << 30;
// Kinds whose decoders take the whole file at once (icons, metafiles) are read into memory;
// none of them needs more than the largest picture held whole.
constexpr qint64 maxHeldFileBytes = maxWholePixels * 4;

// Throws kv::PictureError("Picture too large (WxH)") when width x height exceeds the caps.
void check(qint64 width, qint64 height, qint64 maxPixels);
}

} // namespace kv
