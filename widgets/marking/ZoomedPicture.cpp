/*
 * Draws a zoomed picture by one of three routes. A copy whose pixels match device pixels is
 * painted directly, a picture at scale 2 or more is painted as squares from the full-size image,
 * and the remaining scales go through cached square tiles. Shrunken copies depend on the picture
 * alone and are kept once made, while tiles have the scale and background baked in, so changing
 * either empties the cache. Tiles are laid out in device pixels from the picture's corner, and the
 * painter's ratio serves only to convert to and from its logical units.
 */
#include "widgets/marking/ZoomedPicture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv {

namespace {

// From this many device pixels per picture pixel on, each picture pixel is shown as the
// square it is, as an editor shows a picture zoomed in: smoothing would only blur the pixels
// a mark is being aimed at.
constexpr qreal sharpFrom = 2;

bool same(qreal a, qreal b)
{
    // The tolerance absorbs rounding in products of scales, which may miss 1 by a few last bits.
    return std::abs(a - b) < 1e-9;
}

// The mean of four 32-bit pixels, each byte on its own.
quint32 mean(quint32 a, quint32 b, quint32 c, quint32 d)
{
    // Two bytes are summed at once, each in a 16-bit lane: four times 255 plus the rounding 2 is
    // 1022, so nothing carries into the neighbour. Bytes 1, 1, 0, 0 give (2 + 2) >> 2 = 1. The
    // final mask drops the bits the shift moves down from the upper lane.
    const quint32 low = (a & 0x00ff00ffu) + (b & 0x00ff00ffu) + (c & 0x00ff00ffu) + (d & 0x00ff00ffu);
    const quint32 high = ((a >> 8) & 0x00ff00ffu) + ((b >> 8) & 0x00ff00ffu) + ((c >> 8) & 0x00ff00ffu)
                         + ((d >> 8) & 0x00ff00ffu);
    return (((low + 0x00020002u) >> 2) & 0x00ff00ffu) | ((((high + 0x00020002u) >> 2) & 0x00ff00ffu) << 8);
}

} // namespace

ZoomedPicture::ZoomedPicture(QImage picture)
{
    m_levels.append(std::move(picture));
    setTileBudget(32 << 20);
}

void ZoomedPicture::setScale(qreal scale)
{
    if (same(scale, m_scale))
        return;
    m_scale = scale;
    m_tiles.clear();
}

void ZoomedPicture::setBackground(const QColor &colour)
{
    if (colour == m_background)
        return;
    m_background = colour;
    m_tiles.clear();
}

void ZoomedPicture::setTileBudget(qint64 bytes)
{
    // Costs are counted in KiB, 256 for a tile, so 32 MiB holds 128 tiles. The floor is one tile,
    // since QCache deletes at once an object costing more than its maximum.
    m_tiles.setMaxCost(qsizetype(std::max<qint64>(bytes / 1024, tileSide * tileSide * 4 / 1024)));
}

QImage ZoomedPicture::halved(const QImage &image)
{
    // Premultiplied, so that the colour of a transparent pixel adds nothing to the mean.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32;
    const int width = image.width();
    const int height = image.height();
    // Odd sides round up, so 5 x 3 gives 3 x 2 and a side of 1 stays 1.
    QImage half((width + 1) / 2, (height + 1) / 2, format);
    if (half.isNull() || image.isNull())
        return {};
    // A picture of another kind is read a strip at a time in the form the means are taken in,
    // never whole.
    const bool direct = image.format() == format;
    // Must be even: a pair of rows then never straddles two strips, and only the last strip can
    // end on an unpaired row, which is averaged with itself.
    const int strip = 64;
    QImage converted;
    for (int top = 0; top < height; top += strip) {
        const int rows = std::min(strip, height - top);
        const QImage *from = &image;
        int first = top;
        if (!direct) {
            converted = image.copy(0, top, width, rows).convertToFormat(format);
            from = &converted;
            first = 0;
        }
        for (int y = 0; y < rows; y += 2) {
            const auto *upper = reinterpret_cast<const quint32 *>(from->constScanLine(first + y));
            const auto *lower = y + 1 < rows ? reinterpret_cast<const quint32 *>(from->constScanLine(first + y + 1))
                                             : upper;
            auto *out = reinterpret_cast<quint32 *>(half.scanLine((top + y) / 2));
            for (int x = 0; x + 1 < width; x += 2)
                out[x / 2] = mean(upper[x], upper[x + 1], lower[x], lower[x + 1]);
            if (width % 2)
                out[width / 2] = mean(upper[width - 1], upper[width - 1], lower[width - 1], lower[width - 1]);
        }
    }
    return half;
}

int ZoomedPicture::level(int index)
{
    while (m_levels.size() <= index) {
        const QImage &last = m_levels.last();
        // A 1 x 1 copy halves to itself, so going on would only add duplicates.
        if (last.width() <= 1 && last.height() <= 1)
            break;
        QImage next = halved(last);
        // Short of memory for a smaller copy, the larger one still draws, at more cost.
        if (next.isNull())
            break;
        m_levels.append(std::move(next));
    }
    return int(std::min<qsizetype>(index, m_levels.size() - 1));
}

int ZoomedPicture::levelForScale()
{
    int index = 0;
    // Scale 0.3 stops at index 1, as 0.3 * 2 = 0.6 fits but 0.3 * 4 = 1.2 does not: the half-size
    // copy is then shrunk by 0.6. The limit of 30 ends the loop for scales near zero.
    while (m_scale * qreal(qint64(1) << (index + 1)) <= 1 + 1e-9 && index < 30)
        ++index;
    return level(index);
}

QImage ZoomedPicture::tile(int column, int row)
{
    const QRect area(column * tileSide, row * tileSide, tileSide, tileSide);
    QImage out(tileSide, tileSide, QImage::Format_RGB32);
    out.fill(m_background);

    // Called before a reference into the list is taken, because it may append to it. The ratio
    // below follows the index returned, so the geometry holds even when a larger copy stands in.
    const int index = levelForScale();
    const QImage &source = m_levels[index];
    const qreal ratio = m_scale * qreal(qint64(1) << index);

    const QRectF under(area.x() / ratio, area.y() / ratio, tileSide / ratio, tileSide / ratio);
    // The margin gives smoothing its neighbouring pixels at the tile's edges.
    const QRect read = under.toAlignedRect().adjusted(-2, -2, 2, 2) & source.rect();
    if (read.isEmpty())
        return out;
    QPainter painter(&out);
    painter.translate(-area.x(), -area.y());
    // A rounded-up copy can reach past the picture: 5 pixels at scale 0.4 cover 2, but the 3-pixel
    // copy at 0.8 would cover 2.4.
    painter.setClipRect(QRectF(0, 0, picture().width() * m_scale, picture().height() * m_scale));
    if (same(ratio, 1)) {
        painter.drawImage(read.topLeft(), source, read);
        return out;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, ratio < sharpFrom);
    painter.scale(ratio, ratio);
    painter.drawImage(QRectF(read), source, QRectF(read));
    return out;
}

void ZoomedPicture::draw(QPainter &painter, const QRect &area, qreal ratio)
{
    // Rounded outwards, so partly covered device pixels are included.
    const QRect device = QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio)
                             .toAlignedRect();
    if (device.isEmpty())
        return;
    // A copy whose pixels are the screen's already is drawn from directly: nothing to keep.
    const int index = levelForScale();
    if (same(m_scale * qreal(qint64(1) << index), 1)) {
        const QImage &source = m_levels[index];
        const QRect inside = device & source.rect();
        if (inside != device || source.hasAlphaChannel())
            painter.fillRect(area, m_background);
        if (!inside.isEmpty())
            painter.drawImage(QRectF(inside.x() / ratio, inside.y() / ratio, inside.width() / ratio, inside.height() / ratio),
                              source, QRectF(inside));
        return;
    }
    // Pixels shown as squares cost no more drawn straight from the picture than from a tile.
    if (m_scale >= sharpFrom) {
        const QImage &source = m_levels.first();
        // Logical units per picture pixel: scale 3 on a ratio of 1.5 gives 2.
        const qreal zoom = m_scale / ratio;
        painter.save();
        // Squares partly in view are drawn whole, and the clip keeps them inside the area.
        painter.setClipRect(area, Qt::IntersectClip);
        const QRectF shown(0, 0, source.width() * zoom, source.height() * zoom);
        if (!shown.contains(QRectF(area)) || source.hasAlphaChannel())
            painter.fillRect(area, m_background);
        const QRect read = QRectF(area.x() / zoom, area.y() / zoom, area.width() / zoom, area.height() / zoom)
                               .toAlignedRect() & source.rect();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.scale(zoom, zoom);
        if (!read.isEmpty())
            painter.drawImage(QRectF(read), source, QRectF(read));
        painter.restore();
        return;
    }
    // Plain division rounds towards zero and would put -1 in tile 0; this gives -1 for -1 to -256
    // and -2 for -257.
    const auto floorDiv = [](int value) { return value >= 0 ? value / tileSide : -((-value + tileSide - 1) / tileSide); };
    for (int row = floorDiv(device.top()); row <= floorDiv(device.bottom()); ++row) {
        for (int column = floorDiv(device.left()); column <= floorDiv(device.right()); ++column) {
            const QRect place(column * tileSide, row * tileSide, tileSide, tileSide);
            // The cast to 32 bits stops a negative row's sign from spreading over the column's
            // half.
            const quint64 key = (quint64(quint32(column)) << 32) | quint32(row);
            QImage image;
            if (const QImage *kept = m_tiles.object(key)) {
                image = *kept;
            } else {
                image = tile(column, row);
                // The cache owns its own QImage, which shares pixels with the local one, so
                // drawing below doesn't depend on the entry surviving.
                m_tiles.insert(key, new QImage(image), tileSide * tileSide * 4 / 1024);
            }
            const QRect part = device & place;
            painter.drawImage(QRectF(part.x() / ratio, part.y() / ratio, part.width() / ratio, part.height() / ratio),
                              image, QRectF(part.translated(-place.topLeft())));
        }
    }
}

} // namespace kv
