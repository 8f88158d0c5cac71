/*
 * Works out the shape, extent and hit area of one mark from its kind and points. For text, numbers
 * and blurs outline() is the rectangle from bounds(); for the other kinds bounds() widens the path
 * from outline(). Each kind must therefore be computed directly in one of the two, or they would
 * call each other without end.
 */
#include "widgets/marking/Mark.h"

#include "widgets/marking/MarkFont.h"

#include <QFontMetricsF>
#include <QPainterPathStroker>
#include <QtMath>

#include <algorithm>

namespace kv {

QRectF Mark::box() const
{
    if (points.size() < 2)
        return points.isEmpty() ? QRectF() : QRectF(points.first(), QSizeF(0, 0));
    // Normalised because the second corner may lie left of or above the first: (50, 40) and (10,
    // 10) give 40 x 30 at (10, 10).
    return QRectF(points[0], points[1]).normalized();
}

QPainterPath Mark::outline() const
{
    QPainterPath path;
    switch (kind) {
    case Kind::Rectangle:
        path.addRect(box());
        break;
    case Kind::Ellipse:
        path.addEllipse(box());
        break;
    case Kind::Arrow:
    case Kind::FreeLine:
        if (!points.isEmpty()) {
            path.moveTo(points.first());
            for (qsizetype i = 1; i < points.size(); ++i)
                path.lineTo(points[i]);
        }
        break;
    case Kind::Text:
    case Kind::Number:
    case Kind::Blur:
        path.addRect(bounds());
        break;
    }
    return path;
}

QRectF Mark::bounds() const
{
    if (points.isEmpty())
        return {};
    const QPointF first = points.first();
    switch (kind) {
    case Kind::Text: {
        const QFontMetricsF metrics(markFont(textPixelSize()));
        return QRectF(first, QSizeF(metrics.horizontalAdvance(text), metrics.height()))
            .adjusted(-2, -2, 2, 2);
    }
    case Kind::Number: {
        const qreal r = numberRadius() + 1;
        return QRectF(first.x() - r, first.y() - r, 2 * r, 2 * r);
    }
    case Kind::Blur:
        return box();
    case Kind::Arrow: {
        // The head reaches past the line by its half-width on either side.
        const qreal reach = 2 * width + 6;
        return outline().boundingRect().adjusted(-reach, -reach, reach, reach);
    }
    default: {
        const qreal reach = width / 2.0 + 2;
        return outline().boundingRect().adjusted(-reach, -reach, reach, reach);
    }
    }
}

bool Mark::hits(const QPointF &point, qreal slack) const
{
    switch (kind) {
    case Kind::Text:
    case Kind::Number:
    case Kind::Blur:
        return bounds().adjusted(-slack, -slack, slack, slack).contains(point);
    default: {
        QPainterPathStroker stroker;
        // The slack counts on both sides of the line: width 3 and slack 4 make a band 11 wide.
        // Only this band is hit, so a click well inside a rectangle or ellipse misses it.
        stroker.setWidth(width + 2 * slack);
        return stroker.createStroke(outline()).contains(point);
    }
    }
}

Mark Mark::movedBy(const QPointF &offset) const
{
    Mark moved = *this;
    for (QPointF &p : moved.points)
        p += offset;
    return moved;
}

int Mark::blurCell(const QSize &region)
{
    constexpr int smallest = 16;
    const int shorter = std::min(region.width(), region.height());
    // A region under 32 on its shorter side becomes a single cell: 20 x 100 gives 100. The 1 keeps
    // the cell above zero for an empty region.
    if (shorter < 2 * smallest)
        return std::max({region.width(), region.height(), 1});
    // A third of the shorter side, rounded up, but at least 16: 90 gives 30, 40 gives 16.
    return std::max(smallest, (shorter + 2) / 3);
}

bool Mark::isEmpty() const
{
    switch (kind) {
    case Kind::Text:
        return points.isEmpty() || text.trimmed().isEmpty();
    case Kind::Number:
        return points.isEmpty();
    case Kind::Blur: {
        const QRectF b = box();
        return b.width() < 2 || b.height() < 2;
    }
    case Kind::FreeLine:
        return points.size() < 2;
    default: {
        if (points.size() < 2)
            return true;
        const QPointF d = points[1] - points[0];
        // Both distances must be small, so a level line of (10, 0) is kept while (1, 1) counts as
        // empty.
        return std::abs(d.x()) < 2 && std::abs(d.y()) < 2;
    }
    }
}

} // namespace kv
