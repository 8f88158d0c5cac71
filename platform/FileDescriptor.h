#pragma once

#include <QtGlobal>

namespace kv {

// An open POSIX file descriptor that is closed however the scope is left.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int get() const { return m_fd; }

    // Closes now, so that a failing close can be reported; returns the errno or 0.
    int close();

    // Writes all bytes, retrying short writes and interruptions; returns the errno or 0.
    int writeAll(const char *data, qsizetype size) const;

    // Reads up to `size` bytes, retrying interruptions; returns the count, 0 at end of file,
    // or -1 with errno set.
    qsizetype readSome(char *into, qsizetype size) const;

private:
    int m_fd = -1;
};

} // namespace kv
