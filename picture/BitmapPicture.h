#pragma once

#include "picture/Picture.h"
#include "picture/StretchCache.h"

#include <QByteArray>
#include <QImage>

namespace kv {

// A Windows bitmap (.bmp), decoded whole at load.
class BitmapPicture final : public Picture {
public:
    explicit BitmapPicture(const QByteArray &data);

    QSize size() const override { return m_image.size(); }
    void draw(QPainter &painter, const QRect &target) const override;

private:
    QImage m_image;
    StretchCache m_stretch;
};

} // namespace kv
