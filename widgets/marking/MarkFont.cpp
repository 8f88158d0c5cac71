/*
 * Builds the bold font, sized in pixels rather than points, that the renderer and the canvas's
 * text field share.
 */
#include "widgets/marking/MarkFont.h"

#include <QStringList>

namespace kv {

QFont markFont(int pixelSize)
{
    QFont font;
    font.setFamilies(QStringList() << QStringLiteral("Liberation Sans") << QStringLiteral("DejaVu Sans")
                                   << QStringLiteral("sans-serif"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

} // namespace kv
