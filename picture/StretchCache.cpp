/*
 * Paints an image over a rectangle at the device's true resolution, keeping one scaled copy for
 * the next repaint.
 */
#include "picture/StretchCache.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>

namespace kv {

QSize StretchCache::devicePixels(const QPainter &painter, const QSize &size)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // Rounded up and at least 1: a width of 101 at ratio 1.5 gives 152 pixels.
    return QSize(qMax(1, int(std::ceil(size.width() * ratio))),
                 qMax(1, int(std::ceil(size.height() * ratio))));
}

void StretchCache::draw(QPainter &painter, const QRect &target, const QImage &source) const
{
    if (target.isEmpty() || source.isNull())
        return;
    const QSize pixels = devicePixels(painter, target.size());
    if (source.size() == pixels) {
        painter.drawImage(target, source);
        return;
    }
    // The cache key changes with the image's contents, so a new source of the same size is scaled
    // afresh.
    if (m_scaled.size() != pixels || m_sourceKey != source.cacheKey()) {
        m_scaled = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_sourceKey = source.cacheKey();
    }
    painter.drawImage(target, m_scaled);
}

} // namespace kv
