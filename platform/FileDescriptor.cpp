/*
 * Wraps POSIX read, write and close so that an interrupted read or write is repeated. Once closed,
 * the descriptor is -1, so closing again does nothing.
 */
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace kv {

FileDescriptor::~FileDescriptor()
{
    close();
}

int FileDescriptor::close()
{
    if (m_fd < 0)
        return 0;
    const int rc = ::close(m_fd);
    m_fd = -1;
    // After EINTR Linux has released the descriptor already; retrying could close another.
    return rc == 0 || errno == EINTR ? 0 : errno;
}

int FileDescriptor::writeAll(const char *data, qsizetype size) const
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Ten bytes with four taken leave six, starting at data + 4.
        data += n;
        size -= n;
    }
    return 0;
}

qsizetype FileDescriptor::readSome(char *into, qsizetype size) const
{
    for (;;) {
        const ssize_t n = ::read(m_fd, into, size_t(size));
        if (n >= 0 || errno != EINTR)
            return qsizetype(n);
    }
}

} // namespace kv
