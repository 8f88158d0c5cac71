#pragma once

#include <QString>
#include <QtGlobal>

namespace kv::FileNames {

// The text as part of a plain file name, valid here and on the systems a report travels to:
// separators, reserved characters (/ \ : * ? " < > |) and control characters become '_', and
// the text is cut to at most `maxBytes` bytes of UTF-8.
QString plainPart(const QString &text, qsizetype maxBytes);

// "shot.png" → "shot (n).png"; a name without extension gets the suffix at its end.
QString numberedName(const QString &name, int n);

} // namespace kv::FileNames
