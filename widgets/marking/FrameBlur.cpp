#include "widgets/marking/FrameBlur.h"

#include "widgets/marking/MarkRenderer.h"

#include <QPainter>

namespace kv {

FrameBlur::FrameBlur(const QList<Mark> &marks, QSize screenshotSize)
{
    if (screenshotSize.isEmpty())
        return;
    const qreal width = screenshotSize.width();
    const qreal height = screenshotSize.height();
    for (const Mark &mark : marks) {
        if (mark.kind != Mark::Kind::Blur || mark.points.size() < 2)
            continue;
        const QRectF box = mark.box();
        m_regions.append(QRectF(box.x() / width, box.y() / height, box.width() / width, box.height() / height));
    }
}

QList<QRect> FrameBlur::regionsOn(QSize size) const
{
    QList<QRect> regions;
    for (const QRectF &region : m_regions) {
        const QRectF mapped(region.left() * size.width(), region.top() * size.height(), region.width() * size.width(),
                            region.height() * size.height());
        if (const QRect pixels = mapped.toAlignedRect() & QRect(QPoint(0, 0), size); !pixels.isEmpty())
            regions.append(pixels);
    }
    return regions;
}

void FrameBlur::blurWhole(QImage &region)
{
    Mark mark;
    mark.kind = Mark::Kind::Blur;
    mark.points = {QPointF(0, 0), QPointF(region.width(), region.height())};
    region = MarkRenderer(region).marked({mark});
}

void FrameBlur::apply(QImage &picture) const
{
    for (const QRect &region : regionsOn(picture.size())) {
        QImage part = picture.copy(region);
        blurWhole(part);
        QPainter(&picture).drawImage(region.topLeft(), part);
    }
}

} // namespace kv
