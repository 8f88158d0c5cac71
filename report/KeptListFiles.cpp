#include "report/KeptListFiles.h"

#include "report/DraftFile.h"
#include "report/ListJournal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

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
        struct stat status {};
        if (::fstatat(m_folder, from.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
            continue;
        // A plain rename: it works on every file system, and the kept name is the program's own.
        if (::renameat(m_folder, from.constData(), m_folder, to.constData()) == 0) {
            m_moved.append({from, to});
            continue;
        }
        if (errno == ENOENT)
            continue;
        const int err = errno;
        undo();
        return err;
    }
    return 0;
}

void KeptListFiles::undo()
{
    for (auto it = m_moved.crbegin(); it != m_moved.crend(); ++it)
        (void)::renameat(m_folder, it->second.constData(), m_folder, it->first.constData());
    m_moved.clear();
}

} // namespace kv
