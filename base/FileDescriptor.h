#pragma once

#include "base/FileIdentity.h"

#include <QtGlobal>

namespace kv {

// How a file is opened. A path is followed through links; a name within an open folder
// (openAt) never is. Reading and writing an existing file never waits on a FIFO or a device,
// which the caller then refuses as no plain file.
enum class OpenMode {
    Folder,       // a folder, for naming its files or locking it
    Read,         // an existing file, for reading
    Write,        // an existing file, for writing in place
    CreateNew,    // a new file for reading and writing, readable by this user only; EEXIST if taken
    CreateOrOpen, // the same, or the file already there
};

// An open file that is closed however the scope is left. Every call returns the system's error
// number of its failure, or 0, and retries interruptions itself, so callers never read errno.
class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes over a descriptor opened elsewhere.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept;
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;

    // Opens `path` (native bytes), closing what was open before; the descriptor is not inherited
    // by programs started later.
    int open(const char *path, OpenMode mode);
    // The same for `name` within the open folder `folder`.
    int openAt(int folder, const char *name, OpenMode mode);

    bool isOpen() const { return m_fd >= 0; }
    int get() const { return m_fd; }

    // Closes now, so that a failing close can be reported.
    int close();

    // Writes all bytes, retrying short writes.
    int writeAll(const char *data, qsizetype size) const;
    // The same at the position `at`, leaving the file's own position alone.
    int writeAllAt(const char *data, qsizetype size, qint64 at) const;

    // Reads up to `size` bytes; `got` is 0 at end of file.
    int read(char *into, qsizetype size, qsizetype &got) const;
    // The same from the position `at`, leaving the file's own position alone: readers that
    // share a descriptor do not move each other.
    int readAt(char *into, qsizetype size, qint64 at, qsizetype &got) const;

    int status(FileIdentity &info) const;
    int sync() const;
    // Starts writing the `size` bytes at `at` to disk without waiting, so that a later sync()
    // overlaps the work that follows; where the system has no such call, the later sync()
    // does it all.
    void startWriteBack(qint64 at, qint64 size) const;
    int truncate(qint64 size) const;
    // An exclusive lock on the opening, taken at once or not at all: EWOULDBLOCK while another
    // opening holds it.
    int tryLock() const;

private:
    int m_fd = -1;
};

} // namespace kv
