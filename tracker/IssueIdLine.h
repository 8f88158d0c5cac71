#pragma once

#include "tracker/TrackedBug.h"

#include <QString>

namespace kv {

// The line of an issue's description that names the bug it was made for. A tracker's text search
// finds words, not lines: looking for "ab12-13-2" also finds "ab12-13-21", so every issue the
// search returns is checked for the whole line before it counts as the bug's.
namespace IssueIdLine {

// The last line of the bug's body, which carries its id.
QString of(const TrackedBug &bug);

// Whether one of `description`'s lines is `idLine`, blanks around it and CR line ends aside.
bool isIn(const QString &description, const QString &idLine);

} // namespace IssueIdLine
} // namespace kv
