#include "report/ReportSteps.h"

#include "base/AtomicFile.h"
#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "report/ReportTarget.h"

#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>

namespace kv {

namespace {

InOutError refusal(int err)
{
    return InOutError(InOutError::codeForErrno(err));
}

// A copy that appears whole or not at all, with the report's permission bits.
int keepBackup(const ReportTarget &target)
{
    FileDescriptor in;
    struct stat status {};
    if (const int err = target.open(in, O_RDONLY, status))
        return err;
    AtomicFile backup(target.folderFd(), backupName(target.name()));
    if (const int err = backup.open(&status))
        return err;
    QByteArray buffer(qBound(qsizetype(4096), qsizetype(status.st_size), qsizetype(256 * 1024)), Qt::Uninitialized);
    for (;;) {
        qsizetype got = 0;
        if (const int err = in.read(buffer.data(), buffer.size(), got))
            return err;
        if (got == 0)
            break;
        if (const int err = backup.write(QByteArrayView(buffer.constData(), got)))
            return err;
    }
    return backup.commit();
}

} // namespace

QByteArray backupName(const QByteArray &reportName)
{
    return reportName + ".bak";
}

// The refusals stay those of writing the file in place: a report that could not be opened for
// writing (read-only, a folder, no right) is left alone, even though only the folder is written.
void writeHeaderTo(const ReportTarget &target, const QByteArray &block)
{
    struct stat old {};
    bool replacing = false;
    {
        FileDescriptor probe;
        const int err = target.open(probe, O_WRONLY, old);
        if (err != 0 && err != ENOENT)
            throw refusal(err);
        replacing = err == 0;
    }
    AtomicFile header(target.folderFd(), target.name());
    if (const int err = header.open(replacing ? &old : nullptr))
        throw refusal(err);
    if (const int err = header.write(block))
        throw refusal(err);
    // Only now that the new header is on its way: a failed write must leave the last backup.
    if (replacing && old.st_size > 0) {
        if (const int err = keepBackup(target))
            throw refusal(err);
    }
    if (const int err = header.commit())
        throw refusal(err);
}

} // namespace kv
