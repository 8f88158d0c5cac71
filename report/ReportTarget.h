#pragma once

#include "base/FileDescriptor.h"
#include "base/FileIdentity.h"
#include "base/HeldFolder.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kv {

// The file a report step reads and replaces: a bare name in the held report folder. Only a
// regular file is a report; a symbolic link is refused like a folder or a device, so that
// nothing outside the report folder is ever written through it.
class ReportTarget {
public:
    ReportTarget(std::shared_ptr<const HeldFolder> folder, QByteArray name);

    // 0, or the error number that makes the name unusable as a report: ELOOP for a link, kindError()
    // for anything else that is not a regular file, the errno of the look-up otherwise. A
    // missing file is no failure here.
    int check() const;

    // Opens the existing target for reading or writing in place, never through a link and
    // never waiting, so that a FIFO or device put in place since check() cannot make the open
    // wait, and checks that it is a regular file.
    int open(FileDescriptor &into, OpenMode mode, FileIdentity &status) const;

    int folderFd() const { return m_folder->fd(); }
    const HeldFolder &folder() const { return *m_folder; }
    const QByteArray &name() const { return m_name; }

    // 0 for a regular file; EISDIR for a folder; ELOOP for a link; EPERM for a FIFO, device or
    // socket, which the program refuses to read or write as a report.
    static int kindError(const FileIdentity &status);

private:
    std::shared_ptr<const HeldFolder> m_folder;
    QByteArray m_name;
};

} // namespace kv
