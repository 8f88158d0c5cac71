/*
 * Turns the results of optional file-system calls into 0 or an errno. Each call first consults a
 * process-wide table of forced errors, filled by refuse(), and asks the system only when its slot
 * holds 0.
 */
#include "base/FileSystemCalls.h"

#include "base/FileDescriptor.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::FileSystemCalls {

namespace {

// Indexed by Call, so it must grow with that enum; zeros refuse nothing.
std::array<std::atomic<int>, 4> refusals {};

int refusal(Call call)
{
    return refusals[std::size_t(call)].load(std::memory_order_relaxed);
}

} // namespace

void refuse(Call call, int err)
{
    refusals[std::size_t(call)].store(err, std::memory_order_relaxed);
}

int link(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    if (const int err = refusal(Call::Link))
        return err;
    return ::linkat(fromFolder, from, toFolder, to, flags) == 0 ? 0 : errno;
}

int renameNoReplace(int folder, const char *from, const char *to)
{
    if (const int err = refusal(Call::RenameNoReplace))
        return err;
    return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int openUnnamed(int folder, FileDescriptor &into, mode_t mode)
{
    if (const int err = refusal(Call::OpenUnnamed))
        return err;
    // O_TMPFILE takes a folder as its path, hence "."; without O_EXCL the file can still be linked
    // to a name later.
    return into.openAt(folder, ".", O_TMPFILE | O_RDWR, mode);
}

int changeMode(int fd, mode_t mode)
{
    if (const int err = refusal(Call::ChangeMode))
        return err;
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

int changeModeWherePossible(int fd, mode_t mode)
{
    const int err = changeMode(fd, mode);
    // With EPERM refused for ChangeMode this returns 0, while EIO still reaches the caller.
    return err == ENOSYS || err == EPERM || err == EOPNOTSUPP ? 0 : err;
}

} // namespace kv::FileSystemCalls
