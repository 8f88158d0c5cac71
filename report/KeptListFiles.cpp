#include "report/KeptListFiles.h"

#include "base/Files.h"
#include "report/DraftFile.h"
#include "report/ListJournal.h"

#include <cerrno>

namespace kv {

KeptListFiles::KeptListFiles(int folder, QByteArray reportName)
    : m_folder(folder), m_reportName(std::move(reportName))
{
}

int KeptListFiles::carryTo(const QByteArray &keptAs)
{
    const std::pair<QByteArray, QByteArray> files[] = {
        {ListJournal::fileName(m_reportName), ListJournal::fileName(keptAs)},
        {DraftFile::nameFor(m_reportName), DraftFile::nameFor(keptAs)},
        {DraftFile::pictureNameFor(m_reportName), DraftFile::pictureNameFor(keptAs)},
    };
    for (const auto &[from, to] : files) {
        // A folder at the name is no file of the list's; it stays where it is.
        FileIdentity status;
        if (Files::identityAt(m_folder, from.constData(), status) == 0 && status.isFolder())
            continue;
        // A plain rename: it works on every file system, and the kept name is the program's own.
        const int err = Files::rename(m_folder, from.constData(), to.constData());
        if (err == 0) {
            m_moved.append({from, to});
            continue;
        }
        if (err == ENOENT)
            continue;
        undo();
        return err;
    }
    return 0;
}

void KeptListFiles::undo()
{
    for (auto it = m_moved.crbegin(); it != m_moved.crend(); ++it)
        (void)Files::rename(m_folder, it->second.constData(), it->first.constData());
    m_moved.clear();
}

} // namespace kv
