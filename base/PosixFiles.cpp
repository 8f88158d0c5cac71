/*
 * Carries out single steps on names, folders and attributes, each returning 0 or the errno of its
 * failure. Most take an open folder and a name in it, so they keep working on that folder even if
 * its path changes. Nothing here retries or falls back.
 */
#include "base/Files.h"

#include "base/FileDescriptor.h"
#include "base/FileSystemCalls.h"
#include "base/PosixIdentity.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::Files {

int identityAt(int folder, const char *name, FileIdentity &into)
{
    struct stat status {};
    // A symbolic link is described itself, not its target; identityOf() follows links instead.
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    into = PosixIdentity::from(status);
    return 0;
}

int identityOf(const char *path, FileIdentity &into)
{
    struct stat status {};
    if (::stat(path, &status) != 0)
        return errno;
    into = PosixIdentity::from(status);
    return 0;
}

int remove(int folder, const char *name)
{
    // Without AT_REMOVEDIR a folder is refused, and a symbolic link is removed rather than its
    // target.
    return ::unlinkat(folder, name, 0) == 0 ? 0 : errno;
}

int rename(int folder, const char *from, const char *to)
{
    // An existing file at `to` is replaced silently; FileSystemCalls::renameNoReplace() is the one
    // that refuses.
    return ::renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

int makeFolder(int folder, const char *name)
{
    return ::mkdirat(folder, name, 0700) == 0 ? 0 : errno;
}

int syncFolder(int folder)
{
    return ::fsync(folder) == 0 ? 0 : errno;
}

int takeAttributes(const FileDescriptor &file, const FileIdentity &like)
{
    // Where the owner cannot be given the file stays the program's; that is no failure.
    if (::geteuid() == 0 && (like.owner != 0 || like.group != ::getegid())) {
        [[maybe_unused]] const int given = ::fchown(file.get(), uid_t(like.owner), gid_t(like.group));
    }
    // The mode comes after the owner because a change of owner can clear the set-user-ID and
    // set-group-ID bits.
    return FileSystemCalls::changeModeWherePossible(file.get(), like.permissions & 07777);
}

int mayCreateIn(const char *path)
{
    return ::access(path, W_OK | X_OK) == 0 ? 0 : errno;
}

int enterFolder(const char *path)
{
    return ::chdir(path) == 0 ? 0 : errno;
}

} // namespace kv::Files
