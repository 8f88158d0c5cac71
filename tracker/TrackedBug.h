#pragma once

#include "report/ReportBlocks.h"
#include "report/Severity.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kv {

// A file of the report folder that goes with a bug, as the page got it: the sender uploads it
// only while it is still that file with those bytes.
struct TrackedFile {
    QString name;      // its bare name in the report folder
    qint64 size = -1;  // -1: not looked at yet (the outbox does when the bug is put in)
    QByteArray checksum; // hex, AttachmentSet::checksumAlgorithm

    bool operator==(const TrackedFile &) const = default;
};

// One saved bug as it is handed to a tracker: what the page shows of it, and the id that lets
// the sender find the issue it already made after a lost answer or a kill.
struct TrackedBug {
    // The list's own id, made when the list is created and kept while it is continued.
    QString listId;
    int ordinal = 0;       // the bug's number in its list
    ReportHeader list;     // number, game, tester, date
    QString description;   // the whole text as typed (LF line ends)
    Severity severity = defaultSeverity;
    // The screenshot, its marked copy and the clip, as saved beside the report; may be empty.
    QList<TrackedFile> attachments;

    // "<listId>-<ordinal>": unique among all lists of all testers.
    QString id() const;
    // "[<list number>-<bug>] ", as the page heads the bug, and the description's first line that is not blank (its blanks
    // simplified), at most 120 characters with the prefix counted; a longer line is cut at the
    // last blank that fits (hard within a word longer than the room) and ends with "…".
    QString subject() const;
    // The whole text, then the game, tester, date, list number and the severity's text, then
    // idLine() as the last line, which the sender looks the issue up by.
    QString body() const;
    // "Kvetchpad: <id>". A tracker's "contains" search for it also finds the ids it is the
    // start of (13-2 in 13-21), so a find must check the line with carriesId().
    QString idLine() const;
    // Whether `text` (a description as a tracker gives it back, LF or CR LF) has idLine() as a
    // line of its own.
    bool carriesId(const QString &text) const;
};

} // namespace kv
