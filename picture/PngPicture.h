#pragma once

#include "picture/LoadBudget.h"
#include "picture/Picture.h"
#include "picture/PictureFile.h"
#include "picture/StretchCache.h"

#include <QImage>

namespace kv {

// A PNG file, kept open and never held whole. Loading reads it through once, which finds every
// fault, and keeps a copy reduced to about the size it is first drawn at; a larger drawing
// reads the file again at the size it needs, within the same budget, and keeps showing the
// smaller copy when that fails (the file changed since, or its time ran out).
class PngPicture final : public Picture {
public:
    // pixels: what the first drawing needs (empty: previewPixels()).
    explicit PngPicture(PictureFile file, const LoadBudget &budget = LoadBudget::picker(),
                        const QSize &pixels = QSize());

    QSize size() const override { return m_size; }
    void draw(QPainter &painter, const QRect &target) const override;
    void drawHeld(QPainter &painter, const QRect &target) const override;

    // The decoded copy currently held (its size shows the reduction).
    const QImage &decoded() const { return m_decoded; }

    static QSize previewPixels() { return QSize(256, 256); }

    // The whole picture at its own size, within the size caps and the deadline. Throws
    // PictureError or StreamError as loading does.
    static QImage decodeWhole(const PictureFile &file, CpuDeadline deadline = CpuDeadline());

private:
    // fullSize: the picture's size when it is known already (a file whose header now says
    // another is refused before its rows are read), or an empty size to be set.
    static QImage decode(const PictureFile &file, const QSize &pixels, QSize &fullSize, CpuDeadline deadline);

    PictureFile m_file;
    LoadBudget m_budget;
    QSize m_size;
    mutable QImage m_decoded;
    mutable bool m_rereadFailed = false;
    StretchCache m_stretch;
};

} // namespace kv
