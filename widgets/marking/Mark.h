#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

namespace kv {

// One mark a tester put on a screenshot, in the picture's own pixels, so that it lands on the
// same place whatever the zoom it was drawn at.
struct Mark {
    enum class Kind { Rectangle, Ellipse, Arrow, FreeLine, Text, Number, Blur };

    Kind kind = Kind::Rectangle;
    QColor colour = Qt::red;
    // The line width in picture pixels; text and numbers grow with it.
    int width = 4;
    // Rectangle, ellipse, blur: two opposite corners. Arrow: tail, head. Free line: every point
    // of the stroke. Text: the top-left corner of its first line. Number: the centre.
    QList<QPointF> points;
    QString text;
    int number = 0;

    // The area the mark paints, every antialiased pixel included.
    QRectF bounds() const;
    // Whether the mark lies under `point`, give or take `slack` picture pixels.
    bool hits(const QPointF &point, qreal slack) const;
    Mark movedBy(const QPointF &offset) const;
    // A mark so small it would draw nothing worth keeping (a click without a drag).
    bool isEmpty() const;

    // The rectangle spanned by the first two points.
    QRectF box() const;
    // What the outline tools stroke.
    QPainterPath outline() const;
    int textPixelSize() const { return 12 + 4 * width; }
    qreal numberRadius() const { return 10 + 2.5 * width; }
    // The side of a blur's cells over `region` picture pixels: a third of its shorter side, so
    // that no line of text fitting the region spans more than three cells, and never under
    // 16 pixels. A region too thin for two such cells across is a single cell.
    static int blurCell(const QSize &region);

    bool operator==(const Mark &) const = default;
};

} // namespace kv
