#pragma once

#include <QCache>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

class QPainter;

namespace kv {

// A picture shown at any scale in memory that stays the picture's own plus a few screens: it
// is drawn a tile of the screen at a time, from the picture or, shrunk, from the nearest
// half-size copy at or above the scale, so a zoom step costs what the screen it fills costs.
// The tiles of the current scale are kept, the least recently drawn going first, so that a
// drag repaints from them without touching the picture.
class ZoomedPicture {
public:
    explicit ZoomedPicture(QImage picture);

    const QImage &picture() const { return m_levels.first(); }
    // Device pixels per picture pixel. A new scale forgets the tiles of the old one.
    void setScale(qreal scale);
    qreal scale() const { return m_scale; }
    // What lies around the picture: tiles at its edges reach past it.
    void setBackground(const QColor &colour);
    // The most the kept tiles may take, in bytes.
    void setTileBudget(qint64 bytes);

    // Fills `area` of a painter working in logical pixels of `ratio` device pixels each, the
    // picture's top-left corner at its origin.
    void draw(QPainter &painter, const QRect &area, qreal ratio);

    // The copy at half, quarter... of the picture's size for level 1, 2...; each pixel the mean
    // of the 2 x 2 below it, so that thin lines fade rather than vanish when shrunk.
    static QImage halved(const QImage &image);

    static constexpr int tileSide = 256;

private:
    // The copy at `index`, or the smallest that could be made: its index.
    int level(int index);
    // The smallest copy still at least as large as the scale needs: its index.
    int levelForScale();
    QImage tile(int column, int row);

    // Level 0 is the picture itself; the others are made when a scale first needs them.
    QList<QImage> m_levels;
    qreal m_scale = 1;
    QColor m_background = Qt::darkGray;
    QCache<quint64, QImage> m_tiles;
};

} // namespace kv
