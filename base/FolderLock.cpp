#include "base/FolderLock.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace kv {

int FolderLock::acquire(int folder, std::chrono::milliseconds patience)
{
    // A lock of its own: a lock belongs to one opening of the folder, not to the folder.
    FileDescriptor candidate;
    if (const int err = candidate.openAt(folder, ".", OpenMode::Folder))
        return err;
    // The lock cannot wait with a time limit without a signal, so it is asked again and again with
    // growing pauses: a short wait costs little, a long one few wake-ups.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::chrono::microseconds pause(200);
    for (;;) {
        const int err = candidate.tryLock();
        if (err == 0) {
            m_folder = std::move(candidate);
            return 0;
        }
        if (err != EWOULDBLOCK)
            return err;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

bool FolderLock::cannotLock(int err)
{
    return err == EBADF || err == ENOLCK || err == EOPNOTSUPP || err == EINVAL;
}

} // namespace kv
