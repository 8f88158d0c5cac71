#pragma once

#include "picture/ImagePicture.h"

#include <QByteArray>

namespace kv {

// A Windows bitmap (.bmp), decoded whole at load.
class BitmapPicture final : public ImagePicture {
public:
    explicit BitmapPicture(const QByteArray &data);
};

} // namespace kv
