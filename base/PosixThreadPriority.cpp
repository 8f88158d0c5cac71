#include "base/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace kv {

// Linux keeps a nice value per thread, and new threads inherit it.
void lowerThisThreadsPriority()
{
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, thread, std::min(now + 10, 19));
}

} // namespace kv
