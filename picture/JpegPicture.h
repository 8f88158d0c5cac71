#pragma once

#include "picture/LoadBudget.h"
#include "picture/Picture.h"
#include "picture/PictureFile.h"
#include "picture/StretchCache.h"

#include <QImage>

namespace kv {

// A JPEG file, kept open and never held whole. It is decoded at the smallest DCT scale that
// still covers the area it is drawn into, so a large photo shown small costs a fraction of a
// full decode. A larger drawing decodes the file again within the same budget and keeps showing
// the smaller copy when that fails (the file changed since, or its time ran out).
class JpegPicture final : public Picture {
public:
    // Reads the header and decodes at the scale covering pixels (empty: previewPixels()), so
    // that a file the decoder refuses fails here: "JPEG error #N".
    explicit JpegPicture(PictureFile file, const LoadBudget &budget = LoadBudget::picker(),
                         const QSize &pixels = QSize());

    QSize size() const override { return m_size; }
    void draw(QPainter &painter, const QRect &target) const override;
    void drawHeld(QPainter &painter, const QRect &target) const override;

    // The scale, in eighths, that covers pixels (both sides at least as large).
    static int scaleFor(const QSize &full, const QSize &pixels);
    int decodedScale() const { return m_scale; }

    // Loading decodes at the scale covering this many pixels, the screenshot area's size.
    static QSize previewPixels() { return QSize(256, 256); }

private:
    PictureFile m_file;
    LoadBudget m_budget;
    QSize m_size;
    mutable QImage m_decoded;
    mutable int m_scale = 0;
    mutable bool m_rereadFailed = false;
    StretchCache m_stretch;
};

} // namespace kv
