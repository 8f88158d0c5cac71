#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

class HeldFolder;
class NewFile;

// Puts a bug's screenshot beside the report, so that the page, which names its pictures by
// bare file name, finds them wherever the tester took them from. Nothing already in the folder
// is ever overwritten: a name taken by different bytes (or by a link, a folder or anything but
// a regular file) makes way for a free one ("shot (2).png"), and a regular file that already
// holds the very same bytes is used as it is, so a bug saved again after a failed append does
// not leave a second copy. A new file is written under no name at all (or under a locked
// temporary name where the file system cannot do that), is on disk, and only then takes its
// name, never replacing one: a kill leaves no partial copy behind.
namespace ScreenshotPlacement {

// The name the page gives the screenshot at `shotpath`, copied into `folder` first unless it
// already lies there (then nothing is read or written and the name is the bare file name, as
// always). Empty for no screenshot. Only a regular file of at most `maxBytes` bytes is copied,
// read without ever waiting for a writer, in pieces.
// Throws FileOpenError or Failure (source unreadable), PictureError (too large),
// FileCreateError (copy not written).
QString placeFile(const HeldFolder &folder, const QString &shotpath, qint64 maxBytes);

// Writes `bytes` into `folder` as `name`, or under the first free variant of it.
// Returns the name used. Throws FileCreateError.
QString placeBytes(const HeldFolder &folder, const QString &name, const QByteArray &bytes);

// The same for bytes written already into `copy`, a new file of the folder's that has no name
// yet (StagedBytes): it is flushed, and named. Throws FileCreateError.
QString placeWritten(const HeldFolder &folder, const QString &name, NewFile &copy, qint64 size);

// The same, where the folder already holds the bytes, flushed, in the regular file `staged`
// (the draft's copy of a pasted picture): the new name is given to that file's content by a
// link, so nothing is written again (by a copy where the file system has no links). Falls back to writing when `staged` no longer holds them.
QString placeStaged(const HeldFolder &folder, const QString &name, const QByteArray &staged,
                    const QByteArray &bytes);

// The bug's clip, already whole and on disk in the regular file `staged` in the folder, as
// `name` or the first free variant of it: linked (copied where the file system has no links),
// so the staged file stays until the draft goes. Throws FileOpenError when `staged` is missing
// or not a regular file, FileCreateError.
QString placeStagedFile(const HeldFolder &folder, const QString &name, const QByteArray &staged);
// "12-3.png" for bug 3 of list 12. Characters that a file name cannot hold here or on the
// systems the report travels to (/ \ : * ? " < > | and control characters) become '_', and an
// overlong list number is cut, so the name is always a valid, plain file name.
QString pastedName(const QString &listNumber, int ordinal);
// "12-3.mp4": the same for the bug's clip.
QString clipName(const QString &listNumber, int ordinal);

} // namespace ScreenshotPlacement
} // namespace kv
