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
    // Where no folder can be locked the steps run as a lone program's would. The clean-up is
    // still safe there, since a temporary being written is locked by its writer.
    if (FolderLock::cannotLock(err)) {
        FolderTemporaries::removeStale(target.folderFd());
        return 0;
    }
    return err;
}

} // namespace kv
