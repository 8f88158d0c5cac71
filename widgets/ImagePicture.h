#pragma once

#include "picture/Picture.h"
#include "picture/StretchCache.h"

#include <QByteArray>
#include <QImage>

namespace kv {

// A screenshot that came as picture data (pasted or dropped) rather than as a file; drawn
// stretched like a bitmap.
class ImagePicture final : public Picture {
public:
    explicit ImagePicture(QImage image);

    const QImage &image() const { return m_image; }
    // The same pixels as a PNG file's bytes. Throws Failure.
    QByteArray png() const;
    QSize size() const override { return m_image.size(); }
    void draw(QPainter &painter, const QRect &target) const override;

private:
    QImage m_image;
    StretchCache m_stretch;
};

} // namespace kv
