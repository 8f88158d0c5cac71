#pragma once

#include "replay/ReplayClip.h"

#include <QString>

namespace kv {

// Writes a clip as an MP4 file (H.264, and AAC when the clip has sound; the index in front so that a page plays it before it
// has loaded all of it), its packets copied as they are, never re-encoded. The file is written
// to `path` (created, never replacing a file that exists) and flushed to disk before this returns.
// Throws Failure with the message for the tester (e.g. the disk is full); then no file is left at
// `path`.
namespace ClipWriter {
void write(const ReplayClip &clip, const QString &path);
}

} // namespace kv
