/*
 * Gives the application its name, its displayed title and the window icon, read from the Qt
 * resources.
 */
#include "platform/Application.h"

#include <QApplication>
#include <QIcon>

namespace kv {

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("kvetchpad"));
    QApplication::setApplicationDisplayName(applicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kvetchpad/MAINICON.ico")));
}

} // namespace kv
