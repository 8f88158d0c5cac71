#include "base/FileDescriptor.h"

#include "base/PosixIdentity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// O_NONBLOCK on an existing file: a FIFO opens at once instead of waiting for a writer, and the
// caller refuses it as no plain file. O_NOCTTY: a terminal never becomes the program's.
int flagsFor(OpenMode mode)
{
    switch (mode) {
    case OpenMode::Folder:
        return O_RDONLY | O_DIRECTORY;
    case OpenMode::Read:
        return O_RDONLY | O_NONBLOCK | O_NOCTTY;
    case OpenMode::Write:
        return O_WRONLY | O_NONBLOCK | O_NOCTTY;
    case OpenMode::CreateNew:
        return O_RDWR | O_CREAT | O_EXCL;
    case OpenMode::CreateOrOpen:
        return O_RDWR | O_CREAT | O_NOCTTY;
    }
    return O_RDONLY;
}

constexpr mode_t newFileBits = 0600;

} // namespace

int FileDescriptor::open(const char *path, OpenMode mode)
{
    close();
    m_fd = uninterrupted([&] { return ::open(path, flagsFor(mode) | O_CLOEXEC, newFileBits); });
    return m_fd < 0 ? errno : 0;
}

int FileDescriptor::openAt(int folder, const char *name, OpenMode mode)
{
    close();
    m_fd = uninterrupted(
        [&] { return ::openat(folder, name, flagsFor(mode) | O_NOFOLLOW | O_CLOEXEC, newFileBits); });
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

int FileDescriptor::writeAllAt(const char *data, qsizetype size, qint64 at) const
{
    while (size > 0) {
        const ssize_t n = uninterrupted([&] { return ::pwrite(m_fd, data, size_t(size), off_t(at)); });
        if (n < 0)
            return errno;
        data += n;
        size -= n;
        at += n;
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

int FileDescriptor::status(FileIdentity &info) const
{
    struct stat status {};
    if (::fstat(m_fd, &status) != 0)
        return errno;
    info = PosixIdentity::from(status);
    return 0;
}

int FileDescriptor::tryLock() const
{
    return uninterrupted([&] { return ::flock(m_fd, LOCK_EX | LOCK_NB); }) == 0 ? 0 : errno;
}

int FileDescriptor::sync() const
{
    return uninterrupted([&] { return ::fsync(m_fd); }) == 0 ? 0 : errno;
}

void FileDescriptor::startWriteBack(qint64 at, qint64 size) const
{
    (void)::sync_file_range(m_fd, off_t(at), off_t(size), SYNC_FILE_RANGE_WRITE);
}

int FileDescriptor::truncate(qint64 size) const
{
    return uninterrupted([&] { return ::ftruncate(m_fd, off_t(size)); }) == 0 ? 0 : errno;
}

} // namespace kv
