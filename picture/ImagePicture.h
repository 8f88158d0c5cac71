#pragma once

#include "picture/Picture.h"
#include "picture/StretchCache.h"

#include <QByteArray>
#include <QImage>

#include <memory>

namespace kv {

class PngEncoding;

// A picture held as decoded pixels and drawn stretched: a bitmap file, or a screenshot that came
// as picture data (pasted or dropped).
class ImagePicture : public Picture {
public:
    explicit ImagePicture(QImage image);
    // A picture whose PNG bytes are known already (read back from a file of the program's own).
    ImagePicture(QImage image, QByteArray png);

    const QImage &image() const { return m_image; }
    // Starts making the PNG bytes on another thread, for a picture that will be written out.
    void encodeInBackground();
    // The same pixels as a PNG file's bytes, waiting for the encoding begun by
    // encodeInBackground() if there was one. Throws Failure.
    QByteArray png() const;
    QSize size() const override { return m_image.size(); }
    void draw(QPainter &painter, const QRect &target) const override;

private:
    QImage m_image;
    StretchCache m_stretch;
    std::shared_ptr<const PngEncoding> m_encoding;
};

} // namespace kv
