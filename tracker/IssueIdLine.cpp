/*
 * Takes the last non-blank line of a bug's body, or its id when there is none, and looks for that
 * whole line in a description.
 */
#include "tracker/IssueIdLine.h"

#include <QStringList>

namespace kv::IssueIdLine {

QString of(const TrackedBug &bug)
{
    const QStringList lines = bug.body().split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (!line.isEmpty())
            return line;
    }
    return bug.id();
}

bool isIn(const QString &description, const QString &idLine)
{
    // An empty id line would match any blank line of a description.
    if (idLine.isEmpty())
        return false;
    for (const QStringView line : QStringView(description).split(QLatin1Char('\n'))) {
        if (line.trimmed() == idLine)
            return true;
    }
    return false;
}

} // namespace kv::IssueIdLine
