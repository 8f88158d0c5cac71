// Temporary stand-ins for TrackedBug's own texts so that the GitLab and Jira clients can be tested
// before the tracker layer's TrackedBug.cpp exists. Delete this file when TrackedBug.cpp is merged.
#include "tracker/TrackedBug.h"

namespace kv {

QString TrackedBug::id() const
{
    return listId + QLatin1Char('-') + QString::number(ordinal);
}

QString TrackedBug::subject() const
{
    return QStringLiteral("[%1-%2] ").arg(list.number).arg(ordinal)
           + description.section(QLatin1Char('\n'), 0, 0);
}

QString TrackedBug::body() const
{
    return description + QStringLiteral("\n\nИгра: %1\nТестер: %2\nДата: %3\n%4\n\nkvetchpad-id: %5")
                             .arg(list.game, list.tester, list.date, severityText(severity), id());
}

} // namespace kv
