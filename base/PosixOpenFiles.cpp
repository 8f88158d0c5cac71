/*
 * Raises the soft limit on open files without ever asking for more than the hard limit.
 */
#include "base/OpenFiles.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>

namespace kv::OpenFiles {

int allowAtLeast(std::uint64_t count)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return errno;
    // With a hard limit of 4096, a count of 5000 becomes 4096, and the call still returns 0.
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? rlim_t(count) : std::min(rlim_t(count), limit.rlim_max);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return 0;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : errno;
}

} // namespace kv::OpenFiles
