/*
 * Swaps the last extension for the marked suffix.
 */
#include "report/MarkedName.h"

#include "report/FileNames.h"

namespace kv {

QString markedName(const QString &original)
{
    const qsizetype dot = original.lastIndexOf(u'.');
    // A dot at index 0 starts no extension, so ".png" stays whole.
    const QString stem = dot > 0 ? original.left(dot) : original;
    return FileNames::derivedName(stem.isEmpty() ? QStringLiteral("screenshot") : stem,
                                  QStringLiteral("-marked.png"));
}

} // namespace kv
