#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace kv {
class FileDescriptor;
}

namespace kv {

// The file a report step reads and replaces, as native bytes. A symbolic link is followed, so
// that the link keeps pointing where it did and its target receives the new content; the
// temporary files and the lock live in the target's folder, where the rename happens.
class ReportTarget {
public:
    // 0, or the errno that makes the path unusable as a report: ENOENT for a dangling link,
    // kindError() for something that is not a regular file, the errno of the look-up for a
    // path that cannot lead to a file. A missing file is no failure here. Checked before the
    // lock is taken, so a link into a system folder never locks that folder.
    int resolve(const QString &reportPath);

    // Opens the existing target with `flags` and O_NONBLOCK, so that a FIFO or device put in
    // place since resolve() cannot make the open wait, and checks that it is a regular file.
    int open(FileDescriptor &into, int flags, struct stat &status) const;

    const QByteArray &file() const { return m_file; }
    const QByteArray &folder() const { return m_folder; }
    const QByteArray &name() const { return m_name; }

    // 0 for a regular file; EISDIR for a folder; EPERM for a FIFO, device or socket, which the
    // program refuses to read or write as a report.
    static int kindError(const struct stat &status);

private:
    QByteArray m_file;
    QByteArray m_folder;
    QByteArray m_name;
};

} // namespace kv
