#pragma once

#include "picture/CpuDeadline.h"
#include "picture/LoadBudget.h"
#include "picture/Picture.h"
#include "picture/StretchCache.h"

#include <QByteArray>
#include <QImage>

namespace kv {

// A PNG file, kept compressed. Loading reads it through once, which finds every fault, and
// keeps a copy reduced to about the screenshot area's size; a larger drawing reads it again
// at the size it needs.
class PngPicture final : public Picture {
public:
    explicit PngPicture(QByteArray data, const LoadBudget &budget = LoadBudget::picker());

    QSize size() const override { return m_size; }
    void draw(QPainter &painter, const QRect &target) const override;

    // The decoded copy currently held (its size shows the reduction).
    const QImage &decoded() const { return m_decoded; }

    static QSize previewPixels() { return QSize(256, 256); }

private:
    static QImage decode(const QByteArray &data, const QSize &pixels, QSize *fullSize, CpuDeadline deadline);

    QByteArray m_data;
    QSize m_size;
    mutable QImage m_decoded;
    StretchCache m_stretch;
};

} // namespace kv
