#pragma once

#include <QtGlobal>

#include <sys/stat.h>
#include <sys/types.h>

namespace kv {

// An open POSIX file descriptor that is closed however the scope is left. Every call returns
// the errno of its failure, or 0, and retries interruptions itself, so callers never read errno.
class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes over a descriptor opened elsewhere (mkostemp).
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept;
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;

    // Opens `path` (native bytes) with O_CLOEXEC added, closing what was open before.
    int open(const char *path, int flags, mode_t mode = 0);
    // The same for `name` within the open folder `folder`.
    int openAt(int folder, const char *name, int flags, mode_t mode = 0);

    bool isOpen() const { return m_fd >= 0; }
    int get() const { return m_fd; }

    // Closes now, so that a failing close can be reported.
    int close();

    // Writes all bytes, retrying short writes.
    int writeAll(const char *data, qsizetype size) const;

    // Reads up to `size` bytes; `got` is 0 at end of file.
    int read(char *into, qsizetype size, qsizetype &got) const;
    // The same from the position `at`, leaving the file's own position alone: readers that
    // share a descriptor do not move each other.
    int readAt(char *into, qsizetype size, qint64 at, qsizetype &got) const;

    int status(struct stat &info) const;
    int sync() const;
    // flock(2) with `operation` (LOCK_EX | LOCK_NB and the like).
    int lock(int operation) const;

private:
    int m_fd = -1;
};

} // namespace kv
