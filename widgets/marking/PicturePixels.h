#pragma once

#include <QImage>

namespace kv {

class Picture;

// The pixels a screenshot is marked on: a bitmap's own, a photograph decoded whole, and a
// metafile or an icon drawn at the size the preview window shows it, its transparency kept.
QImage picturePixels(const Picture &picture);

} // namespace kv
