/*
 * Wraps system calls that some file systems or mounts cannot carry out, and returns 0 or an errno
 * value. Each wrapper first asks refusal() about its kind of call, directly or through
 * changeMode(), and passes a nonzero answer on in place of the system's, so a caller handles both
 * in the same way.
 */
#include "base/FileSystemCalls.h"

#include "base/FileDescriptor.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::FileSystemCalls {

int link(int folder, const char *from, const char *to)
{
    if (const int err = refusal(Call::Link))
        return err;
    return ::linkat(folder, from, folder, to, 0) == 0 ? 0 : errno;
}

int linkOpenFile(const FileDescriptor &file, int folder, const char *name)
{
    // Following this link leads to the open file itself, so a file without a name can be given
    // one: descriptor 7 is reached as /proc/self/fd/7.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
    int err = refusal(Call::Link);
    if (err == 0)
        err = ::linkat(AT_FDCWD, self.constData(), folder, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    // Without /proc (a bare chroot) no open file can be linked.
    return err == ENOENT && ::access("/proc/self/fd", F_OK) != 0 ? EOPNOTSUPP : err;
}

int renameNoReplace(int folder, const char *from, const char *to)
{
    if (const int err = refusal(Call::RenameNoReplace))
        return err;
    return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int openUnnamed(int folder, FileDescriptor &into, quint32 permissions)
{
    if (const int err = refusal(Call::OpenUnnamed))
        return err;
    into.close();
    int fd = -1;
    // O_TMPFILE without O_EXCL leaves the file linkable later; until then it disappears with its
    // last descriptor.
    do
        fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode_t(permissions));
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    into = FileDescriptor(fd);
    return 0;
}

int changeMode(int fd, quint32 permissions)
{
    if (const int err = refusal(Call::ChangeMode))
        return err;
    return ::fchmod(fd, mode_t(permissions)) == 0 ? 0 : errno;
}

int changeModeWherePossible(int fd, quint32 permissions)
{
    // Only the errors that mean the mode cannot be changed here count as success; others, such as
    // EIO, still reach the caller.
    const int err = changeMode(fd, permissions);
    return err == ENOSYS || err == EPERM || err == EOPNOTSUPP ? 0 : err;
}

} // namespace kv::FileSystemCalls
