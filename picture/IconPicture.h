#pragma once

#include "picture/Picture.h"

#include <QByteArray>
#include <QImage>

namespace kv {

// A Windows icon (.ico). Of the images in the file the one nearest the system's icon size
// (32 x 32) is kept, the deepest among equals; it is drawn unscaled.
class IconPicture final : public Picture {
public:
    explicit IconPicture(const QByteArray &data);

    QSize size() const override { return m_image.size(); }
    bool drawsUnscaled() const override { return true; }
    bool leavesTransparent() const override { return true; }
    void draw(QPainter &painter, const QRect &target) const override;

private:
    QImage m_image;
};

} // namespace kv
