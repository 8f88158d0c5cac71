#pragma once

#include "widgets/marking/Mark.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>

class QPainter;

namespace kv {

// Draws marks over the picture they belong to, in the picture's pixels: on screen through a
// scaling painter, and onto the full-resolution copy that is kept. A blur reads the unmarked
// picture, so the pixels it hides never reach the kept copy, whatever is drawn over them.
class MarkRenderer {
public:
    explicit MarkRenderer(QImage picture);

    const QImage &picture() const { return m_picture; }

    void draw(QPainter &painter, const Mark &mark) const;
    // The marks that reach `exposed` (picture pixels; empty: all of them), bottom first.
    void drawAll(QPainter &painter, const QList<Mark> &marks, const QRectF &exposed = {}) const;

    // A copy of the picture at full resolution with the marks drawn on it.
    QImage marked(const QList<Mark> &marks) const;

    // The pixels a blur mark covers: the region of the box that lies on the picture.
    QRect blurRegion(const Mark &mark) const;
    // One colour per cell of the region: the whole region's average, each cell lighter or
    // darker by a step drawn from the region's place and size alone. Nothing of where the
    // region's pixels lie survives, so no scale, sharpening or smoothing brings text back, and
    // the same region always gets the same cells. A single cell is the plain average.
    QImage blurCells(const Mark &mark) const;
    // The n + 1 borders of n cells over `length` pixels from `start`.
    static QList<int> cellBorders(int start, int length, int cell);

private:
    enum class Cells { Stretched, Exact };
    void drawMark(QPainter &painter, const Mark &mark, Cells cells) const;
    void drawBlur(QPainter &painter, const Mark &mark, Cells cells) const;

    QImage m_picture;
    mutable QHash<QString, QImage> m_cells;
};

} // namespace kv
