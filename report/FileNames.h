#pragma once

#include <QString>
#include <QtGlobal>

namespace kv::FileNames {

// The longest file name, in bytes, that the file systems a report lies on take (NAME_MAX);
// names are UTF-8 there.
constexpr qsizetype longestNameBytes = 255;
// What every name the program makes leaves free for the numbering of a free name, " (9999)".
constexpr qsizetype numberingBytes = 7;

// The text cut to at most `maxBytes` bytes of UTF-8, at a whole character.
QString cut(const QString &text, qsizetype maxBytes);

// The text as part of a plain file name, valid here and on the systems a report travels to:
// separators, reserved characters (/ \ : * ? " < > |) and control characters become '_', and
// the text is cut to at most `maxBytes` bytes of UTF-8.
QString plainPart(const QString &text, qsizetype maxBytes);

// A name the program makes: `stem` as a plain part, cut so that the name, `stem` followed by
// `tail` (the name's fixed end, "-marked.png", "-3.png", ".html"), leaves room for the
// numbering " (9999)" within the longest name. Every name made for the folder comes from here.
QString derivedName(const QString &stem, const QString &tail);

// "shot.png" → "shot (n).png"; a name without extension gets the suffix at its end. The stem is
// cut at a whole character where the name would be too long otherwise (a screenshot's own name
// may use all 255 bytes).
QString numberedName(const QString &name, int n);

} // namespace kv::FileNames
