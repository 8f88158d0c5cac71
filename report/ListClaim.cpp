#include "report/ListClaim.h"

#include "base/Failure.h"

#include <cerrno>

namespace kv {

std::shared_ptr<ListClaim> ListClaim::take(const HeldFolder &folder)
{
    auto claim = std::make_shared<ListClaim>();
    const int err = claim->m_lock.acquire(folder.fd(), std::chrono::milliseconds(0));
    if (err == EWOULDBLOCK)
        throw InOutError(InOutError::sharingViolation);
    // A file system that cannot lock a folder leaves the list unguarded, as it does each step.
    if (FolderLock::cannotLock(err))
        return claim;
    if (err)
        throw InOutError(InOutError::codeForErrno(err));
    claim->m_held = true;
    return claim;
}

bool ListClaim::heldElsewhere(const HeldFolder &folder)
{
    FolderLock probe;
    return probe.acquire(folder.fd(), std::chrono::milliseconds(0)) == EWOULDBLOCK;
}

void ListClaim::release()
{
    m_lock = FolderLock();
    m_held = false;
}

} // namespace kv
