#include "report/MarkedName.h"

#include "report/FileNames.h"

namespace kv {

namespace {
constexpr qsizetype longestName = 255;
const QString suffix = QStringLiteral("-marked.png");
} // namespace

QString markedName(const QString &original)
{
    const qsizetype dot = original.lastIndexOf(u'.');
    const QString stem = dot > 0 ? original.left(dot) : original;
    return FileNames::plainPart(stem.isEmpty() ? QStringLiteral("screenshot") : stem,
                                longestName - suffix.size())
           + suffix;
}

} // namespace kv
