#pragma once

#include "picture/LoadBudget.h"
#include "picture/Picture.h"
#include "picture/StretchCache.h"

#include <QByteArray>
#include <QImage>

namespace kv {

// A JPEG file, kept compressed. It is decoded at the smallest DCT scale that still covers
// the area it is drawn into, so a large photo shown small costs a fraction of a full decode.
class JpegPicture final : public Picture {
public:
    // Reads the header and decodes at preview scale, so that a file the decoder refuses fails
    // here: "JPEG error #N".
    explicit JpegPicture(QByteArray data, const LoadBudget &budget = LoadBudget::picker());

    QSize size() const override { return m_size; }
    void draw(QPainter &painter, const QRect &target) const override;

    // The scale, in eighths, that covers pixels (both sides at least as large).
    static int scaleFor(const QSize &full, const QSize &pixels);
    int decodedScale() const { return m_scale; }

    // Loading decodes at the scale covering this many pixels, the screenshot area's size.
    static QSize previewPixels() { return QSize(256, 256); }

private:
    QByteArray m_data;
    QSize m_size;
    mutable QImage m_decoded;
    mutable int m_scale = 0;
    StretchCache m_stretch;
};

} // namespace kv
