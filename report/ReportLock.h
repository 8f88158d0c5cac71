#pragma once

#include "base/FolderLock.h"

namespace kv {

class ReportTarget;

// Serialises the report steps of all Kvetchpad programs on one folder. Once it holds the lock
// it removes the temporary files that programs killed in the middle of a step left beside the
// report: under the lock no other step can be writing one.
class ReportLock {
public:
    // How long a step waits for another program's step before it gives up.
    static constexpr std::chrono::milliseconds patience{2000};

    // 0, EWOULDBLOCK when another program held the folder too long, or the errno of opening it.
    // On a file system that cannot lock a folder, 0 without the lock.
    int acquire(const ReportTarget &target);

private:
    FolderLock m_lock;
};

} // namespace kv
