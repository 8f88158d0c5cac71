/*
 * Looks up and opens the report by its bare name in the held folder, refusing all but regular
 * files. open() judges the file it actually opened, so a swap after check() is still caught.
 */
#include "report/ReportTarget.h"

#include "base/Files.h"

#include <cerrno>

namespace kv {

ReportTarget::ReportTarget(std::shared_ptr<const HeldFolder> folder, QByteArray name)
    : m_folder(std::move(folder)), m_name(std::move(name))
{
}

int ReportTarget::check() const
{
    FileIdentity status;
    // A missing file passes so that writeHeaderTo() can create it; open() does return ENOENT.
    if (const int err = Files::identityAt(folderFd(), m_name.constData(), status))
        return err == ENOENT ? 0 : err;
    return kindError(status);
}

int ReportTarget::open(FileDescriptor &into, OpenMode mode, FileIdentity &status) const
{
    if (const int err = into.openAt(folderFd(), m_name.constData(), mode))
        return err;
    if (const int err = into.status(status))
        return err;
    return kindError(status);
}

int ReportTarget::kindError(const FileIdentity &status)
{
    if (status.isFile())
        return 0;
    if (status.isLink())
        return ELOOP;
    return status.isFolder() ? EISDIR : EPERM;
}

} // namespace kv
