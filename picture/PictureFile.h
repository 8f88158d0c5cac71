#pragma once

#include "base/FileDescriptor.h"

#include <QByteArray>
#include <QString>

namespace kv {

// A picture file held open for reading by position, never read whole unless asked. Only a
// regular file (or a link to one) is opened: a device, a named pipe or a socket is refused
// before anything is read, with FileOpenError's form and the reason "Not a regular file"; a
// folder gives FileOpenError for EISDIR.
//
// The length seen at opening is the most that is ever read: a file that grows later (or is
// swapped for something endless behind the same name) costs no more than it did then, and a
// picture that reads it again sees at most the bytes it saw the first time.
class PictureFile {
public:
    // Throws FileOpenError (absolute path, system reason) when the file cannot be opened and
    // PictureError when it is larger than maxBytes.
    static PictureFile open(const QString &path, qint64 maxBytes);

    // Takes over a descriptor already opened for reading (a memory file the fuzzer fills).
    // Throws StreamError when it is not a regular file, PictureError when it is larger than
    // maxBytes.
    static PictureFile adopt(FileDescriptor file, qint64 maxBytes);

    // Bytes already in memory (picture data from the clipboard), read as a file would be.
    static PictureFile fromBytes(QByteArray bytes);

    PictureFile(PictureFile &&) noexcept = default;
    PictureFile &operator=(PictureFile &&) noexcept = default;

    qint64 size() const { return m_size; }

    // Reads up to `size` bytes at `offset` into `into`; `got` is 0 at the end. Returns the
    // errno of a failure, or 0.
    int readAt(qint64 offset, char *into, qint64 size, qint64 &got) const;

    // The whole file, for the kinds whose decoders take their input at once. Throws
    // PictureError when it is larger than maxBytes, StreamError when reading fails.
    QByteArray readAll(qint64 maxBytes) const;

private:
    PictureFile(FileDescriptor file, qint64 size);

    FileDescriptor m_file;
    qint64 m_size = 0;
    QByteArray m_bytes;
    bool m_inMemory = false;
};

} // namespace kv
