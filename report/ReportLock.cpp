#include "report/ReportLock.h"

#include "base/FolderTemporaries.h"
#include "report/ReportTarget.h"

#include <cerrno>

namespace kv {

// Under the lock no other step of a Kvetchpad program can be writing a temporary, so what a
// killed program left is removed before the step makes its own.
int ReportLock::acquire(const ReportTarget &target)
{
    const int err = m_lock.acquire(target.folderFd(), patience);
    if (err == 0) {
        FolderTemporaries::removeStale(target.folderFd());
        return 0;
    }
    // A file system that cannot lock a folder (NFS emulates flock with byte-range locks, which
    // want a file open for writing) must not make every step fail: the steps then run as a
    // lone program's would. The clean-up is still safe there, since a temporary being written
    // is locked by its writer.
    if (err == EBADF || err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) {
        FolderTemporaries::removeStale(target.folderFd());
        return 0;
    }
    return err;
}

} // namespace kv
