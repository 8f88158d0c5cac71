#pragma once

#include "base/FileDescriptor.h"

#include <chrono>

namespace kv {

// An exclusive flock on a folder, held until destruction. The folder itself is locked because
// a rename inside it cannot replace it, and because a lock file beside a report would travel
// with the page wherever it is uploaded.
class FolderLock {
public:
    FolderLock() = default;

    // Waits at most `patience` for the lock on the open folder `folder`. EWOULDBLOCK when
    // another holder kept it that long; otherwise the errno of opening the folder, or 0.
    int acquire(int folder, std::chrono::milliseconds patience);

    // Whether `err` from acquire() means the file system cannot lock a folder at all (NFS
    // emulates flock with byte-range locks, which want a file open for writing): the caller
    // then goes on unguarded rather than failing every time.
    static bool cannotLock(int err);

private:
    FileDescriptor m_folder;
};

} // namespace kv
