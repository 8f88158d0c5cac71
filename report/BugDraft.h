#pragma once

#include "report/Severity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kv {

// The bug on screen before it is saved, as its draft keeps it. The text is held exactly as the
// description holds it (its raw text, paragraph separators included), so putting it back gives
// the page the very bytes the tester's typing would have.
//
// A pasted picture is kept in a file of its own beside the draft, written once per picture
// rather than with every keystroke's draft; the draft names it by its checksum.
//
// On disk: the line "Kvetchpad bug draft 2", the list number and ordinal the bug's heading
// shows, its severity by its key (severityTable), then the description, the screenshot path
// and the picture's checksum, each as "<key> <byte count>" on a line of its own followed by
// that many bytes and a line break (texts as UTF-16LE, which carries any string unchanged), and
// last "sha256 <hex>" over all that comes before it. A bug with a saved clip is written as
// version 3, which adds the clip's checksum as "clip" after the picture's; one whose clip is to
// be blurred as its screenshot is, as version 4, which adds the regions as "blur" after the
// clip's checksum (clipBlur's text). A draft of version 1, which gave the
// severity as its place in the severity list of the time, is read as well. Anything else is
// rejected as a whole: a torn write, a file of another kind or of a later version, a severity
// this version does not know is never read as a draft.
struct BugDraft {
    // What is read at most, of the draft and of its picture; a larger picture is not kept.
    static constexpr qsizetype maxBytes = qsizetype(1) << 29;

    QString listNumber;
    int ordinal = 1;
    Severity severity = Severity::Nitpick;
    QString description;
    QString screenshotPath;
    // checksumOf() the pasted or dropped picture's PNG bytes; empty when the screenshot is a
    // file or none.
    QByteArray pictureChecksum;
    // checksumOf() the bug's saved clip, kept in the draft's clip file; empty for none.
    QByteArray clipChecksum;
    // The regions of the screenshot's blur that the clip gets when the bug is saved, one a line
    // as "<left> <top> <width> <height>\n", each a whole number of millionths of the
    // screenshot's width or height; empty for none. Only with a clip.
    QByteArray clipBlur;

    QByteArray encode() const;
    static std::optional<BugDraft> decode(QByteArrayView bytes);
    // SHA-256 in lower-case hexadecimal.
    static QByteArray checksumOf(QByteArrayView bytes);
    // The same over a file's contents, read in pieces (a clip is large); empty when it cannot be read.
    static QByteArray checksumOfFile(const QString &path);

    bool operator==(const BugDraft &) const = default;
};

} // namespace kv
