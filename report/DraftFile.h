#pragma once

#include "report/BugDraft.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace kv {

// The hidden files beside a report that hold the draft of its bug on screen and the draft's
// pasted picture and its clip. Their names are of a form no tester's file plausibly has, and not that of the
// program's temporaries, whose clean-up must never take them. Only a regular file is ever read,
// never through a link, and never one larger than BugDraft::maxBytes.
namespace DraftFile {

// ".~kvetchpad-draft.index.html" for the report "index.html".
QByteArray nameFor(QByteArrayView reportName);
// ".~kvetchpad-draft.index.html.png": the picture as PNG.
QByteArray pictureNameFor(QByteArrayView reportName);
// ".~kvetchpad-draft.index.html.clip": the bug's saved replay clip (MP4), and
// ".~kvetchpad-draft.index.html.clip.part" while it is being written. Neither ends in ".mp4":
// the folder holds no clip under that name before the bug is saved.
QByteArray clipNameFor(QByteArrayView reportName);
QByteArray clipPartNameFor(QByteArrayView reportName);

// The draft of the report `reportName` in the open folder `folder`; none when there is none, or
// the file is not a whole draft.
std::optional<BugDraft> read(int folder, QByteArrayView reportName);
// The draft's picture, when the file holds the very bytes whose checksum the draft names.
std::optional<QByteArray> readPicture(int folder, QByteArrayView reportName, const QByteArray &checksum);

// Replaces the file `name` as a whole (AtomicFile). Returns the errno of a failure, or 0.
int write(int folder, const QByteArray &name, QByteArrayView bytes);

// Removes the file `name`, or whatever else has its name, unless it is a folder. Returns the
// errno of a failure, or 0; no file is no failure.
int remove(int folder, const QByteArray &name);

} // namespace DraftFile
} // namespace kv
