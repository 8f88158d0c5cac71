#include "report/ReportFile.h"

#include "base/Failure.h"
#include "base/FileDescriptor.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>

namespace kv {

ReportFile::ReportFile(const QString &path) : m_path(QFileInfo(path).absoluteFilePath()) {}

const QString &ReportFile::path() const
{
    return m_path;
}

void ReportFile::writeHeader(const QByteArray &block) const
{
    FileDescriptor file;
    if (const int err = file.open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666))
        throw InOutError(InOutError::codeForErrno(err));
    if (const int err = file.writeAll(block.constData(), block.size()))
        throw InOutError(InOutError::codeForErrno(err));
    if (const int err = file.close())
        throw InOutError(InOutError::codeForErrno(err));
}

} // namespace kv
