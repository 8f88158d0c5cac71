/*
 * Turns blur marks into fractions of the screenshot's size, so that the same regions can be
 * blurred on pictures of other sizes. The regions come from marks or from saved text, can be
 * united, and are mapped to whole pixels only when a picture's size is known. Applying them cuts
 * out each region, blurs it as a picture of its own and draws it back in place.
 */
#include "widgets/marking/FrameBlur.h"

#include "widgets/marking/MarkRenderer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kv {

FrameBlur::FrameBlur(const QList<Mark> &marks, QSize screenshotSize)
{
    // Guards the divisions below; restored() also relies on it to start with no regions.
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

namespace {

constexpr int parts = 1'000'000;

} // namespace

QByteArray FrameBlur::saved() const
{
    QByteArray text;
    for (const QRectF &region : m_regions) {
        // Outwards, so that the region kept never covers less than the one marked.
        const int left = int(std::floor(region.left() * parts));
        const int top = int(std::floor(region.top() * parts));
        const int right = int(std::ceil(region.right() * parts));
        const int bottom = int(std::ceil(region.bottom() * parts));
        // Edges are clamped before the subtraction, so a region from -0.1 to 0.5 is saved as start
        // 0 and length 500000.
        const auto inRange = [](int v) { return std::clamp(v, 0, parts); };
        text += QByteArray::number(inRange(left)) + ' ' + QByteArray::number(inRange(top)) + ' '
                + QByteArray::number(inRange(right) - inRange(left)) + ' '
                + QByteArray::number(inRange(bottom) - inRange(top)) + '\n';
    }
    return text;
}

FrameBlur FrameBlur::restored(QByteArrayView saved)
{
    FrameBlur blur({}, {});
    for (const QByteArray &line : saved.toByteArray().split('\n')) {
        const QList<QByteArray> numbers = line.split(' ');
        // The newline that ends the last region leaves an empty piece after the split, which is
        // skipped here.
        if (numbers.size() != 4)
            continue;
        blur.m_regions.append(QRectF(numbers[0].toDouble() / parts, numbers[1].toDouble() / parts,
                                     numbers[2].toDouble() / parts, numbers[3].toDouble() / parts));
    }
    return blur;
}

FrameBlur FrameBlur::united(const FrameBlur &other) const
{
    FrameBlur both = *this;
    both.m_regions += other.m_regions;
    return both;
}

QList<QRect> FrameBlur::regionsOn(QSize size) const
{
    QList<QRect> regions;
    for (const QRectF &region : m_regions) {
        const QRectF mapped(region.left() * size.width(), region.top() * size.height(), region.width() * size.width(),
                            region.height() * size.height());
        // Aligning rounds outwards: 33.3 to 66.7 becomes pixels 33 to 66. What lies off the
        // picture is cut away.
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
    // Where regions overlap, the later one is blurred from pixels the earlier has already changed.
    for (const QRect &region : regionsOn(picture.size())) {
        QImage part = picture.copy(region);
        blurWhole(part);
        QPainter(&picture).drawImage(region.topLeft(), part);
    }
}

} // namespace kv
