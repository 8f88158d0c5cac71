#include "report/ReportFile.h"

#include "base/Failure.h"
#include "report/ReportLock.h"
#include "report/ReportSteps.h"
#include "report/ReportTarget.h"

#include <QFileInfo>

#include <cerrno>

namespace kv {

ReportFile::ReportFile(const QString &path) : m_path(QFileInfo(path).absoluteFilePath()) {}

const QString &ReportFile::path() const
{
    return m_path;
}

void ReportFile::writeHeader(const QByteArray &block) const
{
    ReportTarget target;
    if (const int err = target.resolve(m_path))
        throw InOutError(InOutError::codeForErrno(err));
    ReportLock lock;
    if (const int err = lock.acquire(target))
        throw InOutError(err == EWOULDBLOCK ? InOutError::sharingViolation : InOutError::codeForErrno(err));
    writeHeaderTo(target, block);
}

void ReportFile::append(const QByteArray &items) const
{
    ReportTarget target;
    if (const int err = target.resolve(m_path))
        throw FileOpenError(m_path, err);
    ReportLock lock;
    if (const int err = lock.acquire(target))
        throw FileOpenError(m_path, err);
    appendTo(target, m_path, items);
}

} // namespace kv
