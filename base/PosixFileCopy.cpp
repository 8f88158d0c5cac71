#include "base/FileCopy.h"

#include "base/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace kv {

namespace {

constexpr std::size_t systemPiece = std::size_t(8) << 20;

// What copy_file_range says when it cannot copy between these two files at all, so that a
// plain read and write must.
bool cannotCopyInSystem(int err)
{
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF || err == EPERM;
}

bool isWritingFailure(int err)
{
    return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EROFS;
}

} // namespace

int FileCopy::next(qint64 &got)
{
    got = 0;
    m_failedWriting = false;
    while (m_inSystem) {
        const ssize_t n = ::copy_file_range(m_from.get(), nullptr, m_to.get(), nullptr, systemPiece, 0);
        if (n >= 0) {
            got = n;
            return 0;
        }
        const int err = errno;
        if (cannotCopyInSystem(err)) {
            m_inSystem = false;
            break;
        }
        if (err == EINTR)
            continue;
        m_failedWriting = isWritingFailure(err);
        return err;
    }
    return throughBuffer(got);
}

} // namespace kv
