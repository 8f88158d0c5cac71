#pragma once

#include "base/HeldFolder.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kv {

// The report on disk: a bare name in a report folder held open, so later changes of the
// working directory, or of what the folder's path names, never move it. Each step first checks
// that the folder is still where it was, then takes the lock on it, so the steps of several
// Kvetchpad programs on one report follow one another; a step that waits for it too long fails
// as if another program held the file.
class ListClaim;
class ListJournal;
struct ListState;
struct ReportHeader;

class ReportFile {
public:
    ReportFile() = default;
    ReportFile(std::shared_ptr<const HeldFolder> folder, const QString &name);
    // The report at `path`, whose folder is opened now. An empty path names no report.
    explicit ReportFile(const QString &path);

    // The absolute path, as messages name it.
    const QString &path() const;
    // Null when the folder could not be opened.
    const std::shared_ptr<const HeldFolder> &folder() const { return m_folder; }

    // Replaces the file by one holding only the block, keeping a non-empty former report
    // beside it under a name of its own (KeptList), with its list's record and draft
    // (KeptListFiles). With a record kept (keepJournal), the new list's record must be written
    // too. Throws InOutError or FolderGoneError; on failure the old file, its record and its
    // draft are intact.
    void writeHeader(const QByteArray &block) const;

    // From now until endList(), this program holds the report folder for one list (ListClaim),
    // and copies of this object share the claim. Throws InOutError as writeHeader() does.
    void claimList();
    void endList();

    // From now on the steps keep a record of the list beside the report (ListJournal), so that
    // it can be continued if it is left unfinished; copies of this object share it.
    void keepJournal(const ReportHeader &fields);
    // The list is finished: its record goes.
    void endJournal();
    // Records the report as it is now as standing at `state` (a continued list's first record).
    void recordCurrent(const ListState &state) const;

    // Reads the file, turns every line break into CR LF, adds the items and puts the result
    // in place of the old file only once it is completely on disk. Throws FileOpenError,
    // FileCreateError, StreamError or FolderGoneError; on failure the old file is intact.
    // `after`: where the list stands once the items are saved, for the list's record.
    void append(const QByteArray &items, const ListState *after = nullptr) const;

private:
    // 0, or the errno for which the step cannot run: the folder locked for this step alone,
    // unless this program's list holds it already.
    int lockForStep(const class ReportTarget &target, class ReportLock &lock) const;

    std::shared_ptr<const HeldFolder> m_folder;
    std::shared_ptr<ListClaim> m_claim;
    std::shared_ptr<ListJournal> m_journal;
    int m_folderError = 0;
    QString m_path;
    QByteArray m_name;
};

} // namespace kv
