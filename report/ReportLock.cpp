#include "report/ReportLock.h"

#include "base/AtomicFile.h"
#include "report/ReportSteps.h"
#include "report/ReportTarget.h"

#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

int ReportLock::acquire(const ReportTarget &target)
{
    const int err = m_lock.acquire(target.folder().constData(), patience);
    if (err == 0) {
        removeStaleTemporaries(target);
        return 0;
    }
    // A file system that cannot lock a folder (NFS emulates flock with byte-range locks, which
    // want a file open for writing) must not make every step fail: the steps then run as a
    // lone program's would, and leave any temporaries alone, as they might be another's.
    if (err == EBADF || err == ENOLCK || err == EOPNOTSUPP || err == EINVAL)
        return 0;
    return err;
}

// Only regular files named exactly as this program names its temporaries for this report (or
// for its backup) go; a failure to remove one is no reason to refuse the step. A killed step
// leaves its temporary under the usual name, removed here at once. Other names (from a step
// that found the usual name taken, or from earlier versions of the program) need a search of
// the folder, which can hold thousands of screenshots: it is done once per folder and process.
void ReportLock::removeStaleTemporaries(const ReportTarget &target)
{
    const QByteArray backup = backupName(target.name());
    for (const QByteArray &name : {target.name(), backup}) {
        const QByteArray usual = target.folder() + '/' + AtomicFile::usualTemporaryName(name);
        struct stat status {};
        if (::lstat(usual.constData(), &status) == 0 && S_ISREG(status.st_mode))
            (void)::unlink(usual.constData());
    }

    static QSet<QByteArray> searched;
    if (searched.contains(target.folder()))
        return;
    DIR *folder = ::opendir(target.folder().constData());
    if (!folder)
        return;
    const int folderFd = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArrayView name(entry->d_name);
        if (!AtomicFile::isTemporaryName(name, target.name()) && !AtomicFile::isTemporaryName(name, backup))
            continue;
        struct stat status {};
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            (void)::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(folder);
    searched.insert(target.folder());
}

} // namespace kv
