#pragma once

#include <QImage>
#include <QRect>

class QPainter;

namespace kv {

// Keeps the last picture scaled to the size it was drawn at, so that repainting a preview
// does not scale the source again.
class StretchCache {
public:
    // Draws source stretched over target; the scaled copy is made at the painter's device
    // pixel size.
    void draw(QPainter &painter, const QRect &target, const QImage &source) const;

    static QSize devicePixels(const QPainter &painter, const QSize &size);

private:
    mutable QImage m_scaled;
    mutable qint64 m_sourceKey = 0;
};

} // namespace kv
