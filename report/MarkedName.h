#pragma once

#include <QString>

namespace kv {

// The file name of a marked copy of the screenshot named `original` (a bare file name):
// "crash.png" → "crash-marked.png", "12-3.png" → "12-3-marked.png". Always a PNG, since that is
// what the copy is written as; a long name is cut so that its free variants fit too.
QString markedName(const QString &original);

} // namespace kv
