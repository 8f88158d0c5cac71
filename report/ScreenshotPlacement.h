#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

// Puts a bug's screenshot beside the report, so that the page, which names its pictures by
// bare file name, finds them wherever the tester took them from. Nothing already in the folder
// is ever overwritten: a name taken by different bytes makes way for a free one ("shot (2).png"),
// and a name that already holds the very same bytes is used as it is, so a bug saved again
// after a failed append does not leave a second copy. A new file is on disk (fsync of the file
// and of the folder) before the function returns.
namespace ScreenshotPlacement {

// The name the page gives the screenshot at `shotpath`, copied into `folder` first unless it
// already lies there (then nothing is read or written and the name is the bare file name, as
// always). Empty for no screenshot.
// Throws FileOpenError or Failure (source unreadable), FileCreateError (copy not written).
QString placeFile(const QString &folder, const QString &shotpath);

// Writes `bytes` into `folder` as `name`, or under the first free variant of it.
// Returns the name used. Throws FileCreateError.
QString placeBytes(const QString &folder, const QString &name, const QByteArray &bytes);

// "12-3.png" for bug 3 of list 12. Characters that a file name cannot hold here or on the
// systems the report travels to (/ \ : * ? " < > | and control characters) become '_', and an
// overlong list number is cut, so the name is always a valid, plain file name.
QString pastedName(const QString &listNumber, int ordinal);

// "shot.png" → "shot (n).png"; a name without extension gets the suffix at its end.
QString numberedName(const QString &name, int n);

} // namespace ScreenshotPlacement
} // namespace kv
