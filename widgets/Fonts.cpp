#include "widgets/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace kv {

namespace {

// The windows are laid out for MS Sans Serif; the first of its stand-ins that this machine has
// is looked up once, so that no font of any size searches the missing families again.
QString uiFamily()
{
    static const QString family = [] {
        const QStringList wanted{QStringLiteral("MS Sans Serif"),
                                 QStringLiteral("Microsoft Sans Serif"),
                                 QStringLiteral("Liberation Sans")};
        const QStringList present = QFontDatabase::families();
        for (const QString &name : wanted) {
            if (present.contains(name, Qt::CaseInsensitive))
                return name;
        }
        return QStringLiteral("sans-serif");
    }();
    return family;
}

} // namespace

QFont uiFont(int pixelSize, bool bold)
{
    QFont font(uiFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace kv
