#pragma once

#include "base/FileDescriptor.h"
#include "base/FileIdentity.h"

#include <QByteArray>

#include <utility>

namespace kv {

// A file of an open folder, opened for reading only as the plain file it is: a bare name of that
// folder (never a path that leads out of it), never through a link, never waiting on a FIFO or
// a device. What another program or a copied folder put there is read only when it is a file of
// the folder itself.
class FolderFile {
public:
    enum class Refusal {
        None,
        NotBareName, // empty, ".", "..", or with a separator: it would name another folder's file
        Missing,
        Link,
        NotFile,     // a folder, a FIFO, a device, a socket
        Failed,      // any other failure; error() holds its errno
    };

    // Opens `name` (native bytes) in `folder`.
    static FolderFile open(int folder, const QByteArray &name);

    Refusal refusal() const { return m_refusal; }
    int error() const { return m_error; }
    qint64 size() const { return m_identity.size; }
    const FileIdentity &identity() const { return m_identity; }
    const FileDescriptor &file() const { return m_file; }
    FileDescriptor takeFile() { return std::move(m_file); }

private:
    FileDescriptor m_file;
    Refusal m_refusal = Refusal::None;
    int m_error = 0;
    FileIdentity m_identity;
};

} // namespace kv
