#include "widgets/Application.h"

#include "base/FileSizeLimit.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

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
    FileSizeLimit::failWritesPastIt();
    QApplication::setApplicationName(QStringLiteral("kvetchpad"));
    QApplication::setApplicationDisplayName(applicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kvetchpad/MAINICON.ico")));
    installQtTranslation();
}

} // namespace kv
