#pragma once

#include "base/FileIdentity.h"
#include "base/HeldFolder.h"
#include "report/ReportCounters.h"
#include "report/ReportBlocks.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace kv {

// Where an unfinished list stands: the ordinal of the bug on screen and the counts of the bugs
// saved before it.
struct ListState {
    int ordinal = 1;
    ReportCounters counters;
};

// A list that can be continued: its start-window fields and where it stood when its page was
// last written.
struct UnfinishedList {
    ReportHeader fields;
    ListState state;
};

// The record a list keeps beside its report (a hidden file), so that a list left without its
// statistics (a killed program, a power cut, the window closed) can be continued exactly: the
// page itself cannot say where a description ends, since it may hold any mark-up. Each record
// names the very file the report is (device, inode, size, time of change), so it applies only
// to the page it was written with; it keeps the state before the last step as well, so it is
// right whether or not that step's page took its place.
//
// The record names its fields: a version line ("kvetchpad-list 2"), the start-window fields
// by name, then for each page "page <identity> ordinal=N total=N" and one "<key>=N" for every
// severity (severityTable's keys), and a checksum. Version 1, which gave the counts by
// position, is read too. A record of another version, with a count doubled or unknown, with a
// count missing that the others do not prove to be 0, or with counts that are not those of the
// bugs before the bug on screen, is not a list to continue.
class ListJournal {
public:
    ListJournal(std::shared_ptr<const HeldFolder> folder, QByteArray reportName, ReportHeader fields);

    // Records `after` as the state of the page `next` (the new report before it takes its name).
    // Returns the errno of a failure, or 0. Create fails on it, since a list without its record
    // cannot be continued; a later step goes on without it.
    int record(const FileIdentity &next, const ListState &after);
    // The list is finished: no record is left.
    void remove();

    // The list recorded for the report `reportName` in `folder`, when the record is whole and
    // names the page that is there now.
    static std::optional<UnfinishedList> read(const HeldFolder &folder, const QByteArray &reportName);

    static QByteArray fileName(const QByteArray &reportName);

private:
    std::shared_ptr<const HeldFolder> m_folder;
    QByteArray m_reportName;
    ReportHeader m_fields;
    QByteArray m_lastEntry;
};

} // namespace kv
