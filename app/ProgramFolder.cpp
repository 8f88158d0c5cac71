/*
 * Finds the folder of the running executable from argv[0], looking a bare name up on PATH before
 * links are resolved.
 */
#include "app/ProgramFolder.h"

#include "base/NativeName.h"
#include "base/ProgramProcess.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace kv {

QString programFolder(const char *argv0)
{
    if (!argv0 || !*argv0)
        return {};
    QString path = ProgramProcess::programFile(argv0);
    if (std::none_of(path.cbegin(), path.cend(), [](QChar c) { return NativeName::isSeparator(c); }))
        path = QStandardPaths::findExecutable(path);
    if (path.isEmpty())
        return {};
    const QFileInfo program(path);
    const QString resolved = program.canonicalFilePath();
    // canonicalFilePath() is empty when the file does not exist; the plain absolute path serves
    // then.
    return QFileInfo(resolved.isEmpty() ? program.absoluteFilePath() : resolved).absolutePath();
}

} // namespace kv
