#include "base/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace kv {

FileDescriptor::~FileDescriptor()
{
    close();
}

FileDescriptor::FileDescriptor(FileDescriptor &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

int FileDescriptor::open(const char *path, int flags, mode_t mode)
{
    close();
    do {
        m_fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (m_fd < 0 && errno == EINTR);
    return m_fd < 0 ? errno : 0;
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
        data += n;
        size -= n;
    }
    return 0;
}

int FileDescriptor::read(char *into, qsizetype size, qsizetype &got) const
{
    for (;;) {
        const ssize_t n = ::read(m_fd, into, size_t(size));
        if (n >= 0) {
            got = qsizetype(n);
            return 0;
        }
        if (errno != EINTR) {
            got = 0;
            return errno;
        }
    }
}

int FileDescriptor::status(struct stat &info) const
{
    return ::fstat(m_fd, &info) == 0 ? 0 : errno;
}

int FileDescriptor::sync() const
{
    for (;;) {
        if (::fsync(m_fd) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace kv
