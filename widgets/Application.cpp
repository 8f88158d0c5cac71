#include "widgets/Application.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

namespace kv {

void setUpApplication()
{
    // Under a file-size limit an oversized write must fail with an error the tester sees, not
    // kill the program with the bug on screen.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication::setApplicationName(QStringLiteral("kvetchpad"));
    QApplication::setApplicationDisplayName(applicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kvetchpad/MAINICON.ico")));
}

} // namespace kv
