#include "app/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kv {

QString programFolder(const char *argv0)
{
    if (!argv0 || !*argv0)
        return {};
    QString path = QFile::decodeName(argv0);
    if (!path.contains(u'/'))
        path = QStandardPaths::findExecutable(path);
    if (path.isEmpty())
        return {};
    const QFileInfo program(path);
    const QString resolved = program.canonicalFilePath();
    return QFileInfo(resolved.isEmpty() ? program.absoluteFilePath() : resolved).absolutePath();
}

} // namespace kv
