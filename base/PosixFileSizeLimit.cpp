/*
 * Makes a write past the process's file size limit fail with EFBIG, since the signal's default
 * action would end the program.
 */
#include "base/FileSizeLimit.h"

#include <csignal>

namespace kv::FileSizeLimit {

void failWritesPastIt()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace kv::FileSizeLimit
