/*
 * Looks the report's name up from the held folder's descriptor, not from a path, and judges what
 * it finds by kindError(); open() judges the opened descriptor again, so an earlier check() is not
 * relied on.
 */
#include "report/ReportTarget.h"

#include "base/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>

namespace kv {

ReportTarget::ReportTarget(std::shared_ptr<const HeldFolder> folder, QByteArray name)
    : m_folder(std::move(folder)), m_name(std::move(name))
{
}

int ReportTarget::check() const
{
    struct stat status {};
    // Without following links, a link is seen as itself and gets ELOOP from kindError().
    if (::fstatat(folderFd(), m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    return kindError(status);
}

int ReportTarget::open(FileDescriptor &into, int flags, struct stat &status) const
{
    if (const int err = into.openAt(folderFd(), m_name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY))
        return err;
    if (const int err = into.status(status))
        return err;
    return kindError(status);
}

int ReportTarget::kindError(const struct stat &status)
{
    if (S_ISREG(status.st_mode))
        return 0;
    if (S_ISLNK(status.st_mode))
        return ELOOP;
    return S_ISDIR(status.st_mode) ? EISDIR : EPERM;
}

} // namespace kv
