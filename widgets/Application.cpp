#include "widgets/Application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <csignal>

namespace kv {

namespace {

// The program speaks Russian whatever the system's language, so Qt's own texts (the file
// dialog's labels, the standard buttons) must too. Without Debian's qt6-translations-l10n
// they stay in English; the program works all the same.
void installQtTranslation()
{
    const QString name = QStringLiteral("kvQtTranslation");
    if (qApp->findChild<QTranslator *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *translator = new QTranslator(qApp);
    translator->setObjectName(name);
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void setUpApplication()
{
    // Under a file-size limit an oversized write must fail with an error the tester sees, not
    // kill the program with the bug on screen.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication::setApplicationName(QStringLiteral("kvetchpad"));
    QApplication::setApplicationDisplayName(applicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kvetchpad/MAINICON.ico")));
    installQtTranslation();
}

} // namespace kv
