#pragma once

#include <QtGlobal>

namespace kv {

enum class FileKind { File, Folder, Link, Other };

// What the system says of a file at one moment: which file it is (device and index number),
// what it holds (size, last change), and the attributes a replacement keeps. The owner and the
// permission bits are those of systems that have them, and 0 elsewhere.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    FileKind kind = FileKind::Other;
    // The names the file has; 0 for a file that has been removed while open.
    quint64 links = 0;
    quint32 permissions = 0;
    quint32 owner = 0;
    quint32 group = 0;

    bool isFile() const { return kind == FileKind::File; }
    bool isFolder() const { return kind == FileKind::Folder; }
    bool isLink() const { return kind == FileKind::Link; }

    bool sameFile(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
    // The same file, unchanged as far as its size and last change tell.
    bool operator==(const FileIdentity &other) const
    {
        return sameFile(other) && size == other.size && modifiedSeconds == other.modifiedSeconds
               && modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

} // namespace kv
