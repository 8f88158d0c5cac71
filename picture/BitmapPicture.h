#pragma once

#include "picture/ImagePicture.h"

namespace kv {

class PictureFile;

// A Windows bitmap (.bmp), decoded whole at load; the file is read as the decoder needs it.
class BitmapPicture final : public ImagePicture {
public:
    explicit BitmapPicture(const PictureFile &file);
};

} // namespace kv
