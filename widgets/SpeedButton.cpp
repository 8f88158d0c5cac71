#include "widgets/SpeedButton.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <qdrawutil.h>

// The resources live in the static core library; naming their initialiser here makes the
// linker keep them in every program that uses the button.
static void initCoreResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace kv {

namespace {

constexpr int GlyphSide = 16;

QImage loadGlyph()
{
    initCoreResources();
    QImageReader reader(QStringLiteral(":/kvetchpad/help-glyph.bmp"), "bmp");
    // Qt's own BMP reader: left to look, the reader loads every image format plugin first to ask
    // whether it reads BMP, and with them Qt Svg, on the start window's first paint.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The bottom-left colour is the glyph's background: wherever it occurs the face shows through.
QImage withTransparentBackground(const QImage &glyph)
{
    QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    const QRgb background = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == background)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return image;
}

} // namespace

const std::array<QPixmap, 2> &SpeedButton::glyphImages()
{
    static const std::array<QPixmap, 2> images = [] {
        const QImage glyph = withTransparentBackground(loadGlyph());
        return std::array<QPixmap, 2>{
            QPixmap::fromImage(glyph.copy(0, 0, GlyphSide, GlyphSide)),
            QPixmap::fromImage(glyph.copy(GlyphSide, 0, GlyphSide, GlyphSide))};
    }();
    return images;
}

SpeedButton::SpeedButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

QSize SpeedButton::sizeHint() const
{
    return {33, 33};
}

void SpeedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool held = isDown();
    const QBrush face = palette().brush(QPalette::Button);
    qDrawWinButton(&painter, rect(), palette(), held, &face);

    const QPixmap &glyph = glyphImages()[isEnabled() ? 0 : 1];
    QPoint topLeft((width() - GlyphSide) / 2, (height() - GlyphSide) / 2);
    if (held)
        topLeft += QPoint(1, 1);
    painter.drawPixmap(topLeft, glyph);
}

} // namespace kv
