#pragma once

#include "report/BugDraft.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace kv {

// The hidden file beside a report that holds the draft of its bug on screen. Its name is of a
// form no tester's file plausibly has, and not that of the program's temporaries, whose clean-up
// must never take it.
namespace DraftFile {

// ".~kvetchpad-draft.index.html" for the report "index.html".
QByteArray nameFor(QByteArrayView reportName);

// The draft named `name` in the open folder `folder`; none when there is none, when the name
// holds a link or anything but a regular file, or a file too large or not a whole draft.
std::optional<BugDraft> read(int folder, const QByteArray &name);

// Replaces the draft as a whole (AtomicFile). Returns the errno of a failure, or 0.
int write(int folder, const QByteArray &name, QByteArrayView bytes);

// Removes the draft, or whatever else has its name, unless it is a folder. Returns the errno of
// a failure, or 0; no draft is no failure.
int remove(int folder, const QByteArray &name);

} // namespace DraftFile
} // namespace kv
