/*
 * Paints marks in picture coordinates and covers blurred regions with flat cells. Screen painting
 * and the kept copy both go through drawMark(), which prepares pen and brush for the kind; they
 * differ in how a blur's cells are laid down, stretched from a small image or filled one by one.
 * Those cells are computed from the unmarked picture and kept in m_cells, a cache that const
 * methods write to, so one renderer must not be used from two threads at once.
 */
#include "widgets/marking/MarkRenderer.h"

#include "widgets/marking/MarkFont.h"

#include <QLineF>
#include <QPainter>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace kv {

namespace {

void drawArrow(QPainter &painter, const Mark &mark)
{
    if (mark.points.size() < 2)
        return;
    const QLineF line(mark.points[0], mark.points[1]);
    const qreal length = line.length();
    // Tail and head in the same place give no direction, and the division below would be by zero.
    if (length <= 0)
        return;
    // Width 4 gives a head 26 long and 13 to either side. An arrow of only 20 gets a head 20 long,
    // as wide as before, so the head never reaches behind the tail.
    const qreal headLength = std::min(length, 4.0 * mark.width + 10);
    const qreal headHalf = 2.0 * mark.width + 5;
    const QPointF along = (line.p2() - line.p1()) / length;
    const QPointF across(-along.y(), along.x());
    const QPointF base = line.p2() - along * headLength;
    // The shaft stops inside the head, so its square end never shows past the point.
    painter.drawLine(line.p1(), base + along * (headLength / 2));
    // A pen would stroke the head's edge and push its tip past the point aimed at.
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark.colour);
    painter.drawPolygon(QPolygonF({line.p2(), base + across * headHalf, base - across * headHalf}));
}

void drawNumber(QPainter &painter, const Mark &mark)
{
    const qreal r = mark.numberRadius();
    const QRectF disc(mark.points.first() - QPointF(r, r), QSizeF(2 * r, 2 * r));
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark.colour);
    painter.drawEllipse(disc);
    // Lightness lies halfway between the strongest and the weakest channel: pure red has 0.5 and
    // gets white digits, white has 1 and gets black ones.
    painter.setPen(mark.colour.lightnessF() > 0.6 ? Qt::black : Qt::white);
    // Width 4 gives a radius of 20 and digits 24 pixels high.
    painter.setFont(markFont(int(r * 1.2)));
    painter.drawText(disc, Qt::AlignCenter, QString::number(mark.number));
}

// How far a cell's lightness may stray from the region's average, either way: enough that the
// cells show as a blur, too little to draw anything.
constexpr int noiseStep = 18;

// Unsigned arithmetic wraps by definition, and each step can be reversed, so different inputs give
// different results.
quint64 mixed(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The same region gets the same steps wherever it is drawn: on screen and in the kept copy.
int cellNoise(const QRect &region, int column, int row)
{
    // Each value passes through quint32 first, so a negative one cannot spread its sign over the
    // half that holds the other.
    quint64 h = mixed((quint64(quint32(region.x())) << 32) | quint32(region.y()));
    h = mixed(h ^ ((quint64(quint32(region.width())) << 32) | quint32(region.height())));
    h = mixed(h ^ ((quint64(quint32(column)) << 32) | quint32(row)));
    // The remainder of 37 is 0 to 36, which becomes -18 to 18.
    return int(h % (2 * noiseStep + 1)) - noiseStep;
}

// The average of a region of a premultiplied picture, premultiplied.
QRgb averageOf(const QImage &source, const QRect &region)
{
    // A 32-bit sum would overflow after some 16.8 million white pixels. The region must not be
    // empty and must lie on the picture; blurCells() sees to both.
    quint64 sum[4] = {0, 0, 0, 0};
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = line[x];
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
            sum[3] += qAlpha(p);
        }
    }
    const quint64 n = quint64(region.width()) * quint64(region.height());
    return qRgba(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n));
}

// A premultiplied colour made lighter or darker by `step`, its alpha kept.
QRgb shifted(QRgb colour, int step)
{
    const int alpha = qAlpha(colour);
    // The step shrinks with alpha, as the channels are already multiplied by it: 18 at alpha 128
    // becomes 9. No premultiplied channel may exceed its alpha, hence the upper bound.
    const auto channel = [&](int value) { return std::clamp(value + step * alpha / 255, 0, alpha); };
    return qRgba(channel(qRed(colour)), channel(qGreen(colour)), channel(qBlue(colour)), alpha);
}

} // namespace

MarkRenderer::MarkRenderer(QImage picture) : m_picture(std::move(picture)) {}

void MarkRenderer::draw(QPainter &painter, const Mark &mark) const
{
    drawMark(painter, mark, Cells::Stretched);
}

void MarkRenderer::drawMark(QPainter &painter, const Mark &mark, Cells cells) const
{
    if (mark.points.isEmpty())
        return;
    // Saved because the kinds change pen, font, hints and composition mode, which must not carry
    // over to the next mark.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QPen pen(mark.colour, mark.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (mark.kind) {
    case Mark::Kind::Rectangle:
        // Round joins would round off the rectangle's corners.
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(mark.box());
        break;
    case Mark::Kind::Ellipse:
        painter.setPen(pen);
        painter.drawEllipse(mark.box());
        break;
    case Mark::Kind::FreeLine:
        painter.setPen(pen);
        painter.drawPath(mark.outline());
        break;
    case Mark::Kind::Arrow:
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        drawArrow(painter, mark);
        break;
    case Mark::Kind::Text:
        painter.setPen(mark.colour);
        painter.setFont(markFont(mark.textPixelSize()));
        // Only the top-left corner counts; the rest is large enough that the text is never cut by
        // the rectangle.
        painter.drawText(QRectF(mark.points.first(), QSizeF(1e6, 1e6)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, mark.text);
        break;
    case Mark::Kind::Number:
        drawNumber(painter, mark);
        break;
    case Mark::Kind::Blur:
        drawBlur(painter, mark, cells);
        break;
    }
    painter.restore();
}

void MarkRenderer::drawAll(QPainter &painter, const QList<Mark> &marks, const QRectF &exposed) const
{
    for (const Mark &mark : marks) {
        if (exposed.isEmpty() || mark.bounds().intersects(exposed))
            draw(painter, mark);
    }
}

QImage MarkRenderer::marked(const QList<Mark> &marks) const
{
    // Painting needs a format QPainter can write to, and a picture without alpha stays without it.
    QImage copy = m_picture.convertToFormat(m_picture.hasAlphaChannel()
                                                ? QImage::Format_ARGB32_Premultiplied
                                                : QImage::Format_RGB32);
    QPainter painter(&copy);
    for (const Mark &mark : marks)
        drawMark(painter, mark, Cells::Exact);
    return copy;
}

QRect MarkRenderer::blurRegion(const Mark &mark) const
{
    // Rounded outwards, so a pixel the box only partly covers is hidden too. A box off the picture
    // gives an empty region.
    return mark.box().toAlignedRect() & m_picture.rect();
}

QList<int> MarkRenderer::cellBorders(int start, int length, int cell)
{
    // The count is rounded down and the remainder shared out, so no thin strip is left at the end.
    // 100 pixels in cells of 16 make 6 cells with borders 0, 16, 33, 50, 66, 83 and 100. A length
    // shorter than a cell makes one.
    const int count = std::max(1, length / std::max(cell, 2));
    QList<int> borders;
    borders.reserve(count + 1);
    // 64 bits keep i * length from overflowing.
    for (int i = 0; i <= count; ++i)
        borders.append(start + int(qint64(i) * length / count));
    return borders;
}

QImage MarkRenderer::blurCells(const Mark &mark) const
{
    const QRect region = blurRegion(mark);
    if (region.isEmpty())
        return {};
    const int cell = Mark::blurCell(region.size());
    // Region and cell size settle the result, because the picture is fixed at construction and a
    // blur takes no notice of colour or line width.
    const QString key = QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(region.x()).arg(region.y()).arg(region.width())
                            .arg(region.height()).arg(cell);
    if (const auto found = m_cells.constFind(key); found != m_cells.cend())
        return *found;

    // averageOf() reads four bytes a pixel and expects premultiplied values. RGB32 passes as it
    // is, since its alpha is 255.
    const QImage source = m_picture.format() == QImage::Format_ARGB32_Premultiplied
                                  || m_picture.format() == QImage::Format_RGB32
                              ? m_picture
                              : m_picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb average = averageOf(source, region);
    const QList<int> xs = cellBorders(region.left(), region.width(), cell);
    const QList<int> ys = cellBorders(region.top(), region.height(), cell);
    QImage cells(int(xs.size() - 1), int(ys.size() - 1), QImage::Format_ARGB32_Premultiplied);
    const bool single = cells.width() * cells.height() == 1;
    for (int row = 0; row < cells.height(); ++row) {
        auto *out = reinterpret_cast<QRgb *>(cells.scanLine(row));
        for (int column = 0; column < cells.width(); ++column)
            out[column] = single ? average : shifted(average, cellNoise(region, column, row));
    }
    if (source.format() == QImage::Format_RGB32)
        cells = std::move(cells).convertToFormat(QImage::Format_RGB32);
    // Dragging a blur's corner leaves an entry for each size on the way. Once 33 are held, the
    // next one starts the cache afresh.
    if (m_cells.size() > 32)
        m_cells.clear();
    m_cells.insert(key, cells);
    return cells;
}

// The kept copy gets every cell filled exactly, pixel for pixel. On screen the small picture of
// the cells' colours is stretched over the region without smoothing, which lands the cells on
// the same pixels give or take one, at a fraction of the cost for a large region.
void MarkRenderer::drawBlur(QPainter &painter, const Mark &mark, Cells how) const
{
    const QImage cells = blurCells(mark);
    if (cells.isNull())
        return;
    const QRect region = blurRegion(mark);
    // The cells lie on whole picture pixels; smoothed edges would mix them with the picture
    // beneath.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    if (how == Cells::Exact) {
        // The same arguments as in blurCells(), so there is one border more than there are cells
        // each way.
        const QList<int> xs = cellBorders(region.left(), region.width(), Mark::blurCell(region.size()));
        const QList<int> ys = cellBorders(region.top(), region.height(), Mark::blurCell(region.size()));
        // Source replaces the pixel, alpha included. Blending a translucent cell would let the
        // picture show through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (int row = 0; row < cells.height(); ++row) {
            // The next border belongs to the next cell: borders 0 and 16 fill pixels 0 to 15.
            // QColor takes plain channels, so the alpha is divided out first.
            for (int column = 0; column < cells.width(); ++column)
                painter.fillRect(QRect(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1)),
                                 QColor::fromRgba(qUnpremultiply(cells.pixel(column, row))));
        }
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(region), cells);
}

} // namespace kv
