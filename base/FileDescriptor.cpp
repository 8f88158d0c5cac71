#include "base/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace kv {

namespace {

// The one place that repeats a call a signal interrupted. Returns the call's result; errno
// holds the failure's number when it is negative.
template <class Call>
auto uninterrupted(Call call)
{
    for (;;) {
        const auto rc = call();
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

} // namespace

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
    m_fd = uninterrupted([&] { return ::open(path, flags | O_CLOEXEC, mode); });
    return m_fd < 0 ? errno : 0;
}

int FileDescriptor::openAt(int folder, const char *name, int flags, mode_t mode)
{
    close();
    m_fd = uninterrupted([&] { return ::openat(folder, name, flags | O_CLOEXEC, mode); });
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
        const ssize_t n = uninterrupted([&] { return ::write(m_fd, data, size_t(size)); });
        if (n < 0)
            return errno;
        data += n;
        size -= n;
    }
    return 0;
}

int FileDescriptor::read(char *into, qsizetype size, qsizetype &got) const
{
    const ssize_t n = uninterrupted([&] { return ::read(m_fd, into, size_t(size)); });
    got = n < 0 ? 0 : qsizetype(n);
    return n < 0 ? errno : 0;
}

int FileDescriptor::readAt(char *into, qsizetype size, qint64 at, qsizetype &got) const
{
    const ssize_t n = uninterrupted([&] { return ::pread(m_fd, into, size_t(size), off_t(at)); });
    got = n < 0 ? 0 : qsizetype(n);
    return n < 0 ? errno : 0;
}

int FileDescriptor::status(struct stat &info) const
{
    return ::fstat(m_fd, &info) == 0 ? 0 : errno;
}

int FileDescriptor::lock(int operation) const
{
    return uninterrupted([&] { return ::flock(m_fd, operation); }) == 0 ? 0 : errno;
}

int FileDescriptor::sync() const
{
    return uninterrupted([&] { return ::fsync(m_fd); }) == 0 ? 0 : errno;
}

} // namespace kv
