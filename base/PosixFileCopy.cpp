#include "base/FileCopy.h"

#include "base/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace kv {

namespace {

constexpr qsizetype bufferPiece = 1 << 20;
constexpr std::size_t systemPiece = std::size_t(bufferPiece) * 8;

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

FileCopy::FileCopy(const FileDescriptor &from, const FileDescriptor &to) : m_from(from), m_to(to) {}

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
    if (m_buffer.isEmpty())
        m_buffer.resize(bufferPiece);
    qsizetype n = 0;
    if (const int err = m_from.read(m_buffer.data(), m_buffer.size(), n))
        return err;
    if (n > 0) {
        if (const int err = m_to.writeAll(m_buffer.constData(), n)) {
            m_failedWriting = true;
            return err;
        }
    }
    got = n;
    return 0;
}

} // namespace kv
