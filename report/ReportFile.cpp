/*
 * Runs the steps on one report. Each write checks the folder and the target, locks, then hands
 * over to writeHeaderTo() or appendTo(). A claim held for a whole list stands in for the lock of
 * the single step. A journal is fed through the callback those functions run just before the new
 * file takes the report's name. Copies share the claim and journal only if made after claimList()
 * and keepJournal() set them.
 */
#include "report/ReportFile.h"

#include "base/Failure.h"
#include "base/Files.h"
#include "base/FolderTemporaries.h"
#include "base/NativeName.h"
#include "report/ListClaim.h"
#include "report/ListJournal.h"
#include "report/ReportLock.h"
#include "report/ReportSteps.h"
#include "report/ReportTarget.h"

#include <QFileInfo>

#include <cerrno>

namespace kv {

// m_folder is declared before m_path, so it is already set when the path is built from it; a null
// folder is not allowed here.
ReportFile::ReportFile(std::shared_ptr<const HeldFolder> folder, const QString &name)
    : m_folder(std::move(folder)), m_path(m_folder->filePath(name)), m_name(NativeName::encode(name))
{
}

ReportFile::ReportFile(const QString &path)
{
    if (path.isEmpty()) {
        m_path = QStringLiteral("index.html");
        m_folderError = ENOENT;
        return;
    }
    const QFileInfo info(path);
    m_path = info.absoluteFilePath();
    m_name = NativeName::encode(info.fileName());
    // A failure is kept, not thrown: m_folder stays null and the first step that needs it reports
    // this error.
    m_folderError = HeldFolder::open(info.absolutePath(), m_folder);
}

const QString &ReportFile::path() const
{
    return m_path;
}

void ReportFile::claimList()
{
    if (!m_folder)
        throw InOutError(InOutError::codeForErrno(m_folderError ? m_folderError : ENOENT));
    m_folder->requirePresent();
    // Calling this again keeps a claim still held and replaces one that was released.
    if (!m_claim || !m_claim->isHeld())
        m_claim = ListClaim::take(*m_folder);
}

void ReportFile::endList()
{
    if (m_claim)
        m_claim->release();
}

void ReportFile::keepJournal(const ReportHeader &fields)
{
    if (m_folder)
        m_journal = std::make_shared<ListJournal>(m_folder, m_name, fields);
}

void ReportFile::endJournal()
{
    if (m_journal)
        m_journal->remove();
}

void ReportFile::recordCurrent(const ListState &state) const
{
    // m_folder needs no check of its own, since keepJournal() makes a journal only when there is a
    // folder.
    FileIdentity page;
    if (m_journal && Files::identityAt(m_folder->fd(), m_name.constData(), page) == 0)
        (void)m_journal->record(page, state);
}

int ReportFile::lockForStep(const ReportTarget &target, ReportLock &lock) const
{
    if (m_claim && m_claim->isHeld()) {
        // lock.acquire() would do this clean-up; without that call it has to happen here.
        FolderTemporaries::removeStale(target.folderFd());
        return 0;
    }
    return lock.acquire(target);
}

void ReportFile::writeHeader(const QByteArray &block) const
{
    if (!m_folder)
        throw InOutError(InOutError::codeForErrno(m_folderError ? m_folderError : ENOENT));
    m_folder->requirePresent();
    const ReportTarget target(m_folder, m_name);
    if (const int err = target.check())
        throw InOutError(InOutError::codeForErrno(err));
    ReportLock lock;
    if (const int err = lockForStep(target, lock))
        throw InOutError(err == EWOULDBLOCK ? InOutError::sharingViolation : InOutError::codeForErrno(err));
    if (!m_journal) {
        writeHeaderTo(target, block);
        return;
    }
    // The new list starts at an empty state. Throwing here makes writeHeaderTo() take back its
    // changes, so the old report stays.
    writeHeaderTo(target, block, [this](const FileIdentity &next) {
        if (const int err = m_journal->record(next, ListState{}))
            throw InOutError(InOutError::codeForErrno(err));
    });
}

void ReportFile::append(const QByteArray &items, const ListState *after) const
{
    if (!m_folder)
        throw FileOpenError(m_path, m_folderError ? m_folderError : ENOENT);
    m_folder->requirePresent();
    const ReportTarget target(m_folder, m_name);
    if (const int err = target.check())
        throw FileOpenError(m_path, err);
    ReportLock lock;
    if (const int err = lockForStep(target, lock))
        throw FileOpenError(m_path, err);
    if (!m_journal || !after) {
        appendTo(target, m_path, items);
        return;
    }
    // Unlike in writeHeader(), a failed record is ignored, so the items are still saved.
    appendTo(target, m_path, items, [this, after](const FileIdentity &next) { (void)m_journal->record(next, *after); });
}

} // namespace kv
