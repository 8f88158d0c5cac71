#include "report/ReportTarget.h"

#include "base/FileDescriptor.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>

namespace kv {

int ReportTarget::resolve(const QString &reportPath)
{
    const QByteArray path = QFile::encodeName(reportPath);
    m_file = path;
    struct stat link {};
    if (::lstat(path.constData(), &link) != 0) {
        if (errno != ENOENT)
            return errno;
    } else if (S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path.constData(), resolved))
            return errno;
        m_file = QByteArray(resolved);
    }
    const qsizetype slash = m_file.lastIndexOf('/');
    m_folder = slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : m_file.left(slash);
    m_name = m_file.mid(slash + 1);
    struct stat status {};
    if (::stat(m_file.constData(), &status) != 0)
        return errno == ENOENT ? 0 : errno;
    return kindError(status);
}

int ReportTarget::open(FileDescriptor &into, int flags, struct stat &status) const
{
    if (const int err = into.open(m_file.constData(), flags | O_NONBLOCK))
        return err;
    if (const int err = into.status(status))
        return err;
    return kindError(status);
}

int ReportTarget::kindError(const struct stat &status)
{
    if (S_ISREG(status.st_mode))
        return 0;
    return S_ISDIR(status.st_mode) ? EISDIR : EPERM;
}

} // namespace kv
