#include "report/ReportFile.h"

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"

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
    FileDescriptor file(::open(QFile::encodeName(m_path).constData(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.isOpen())
        throw InOutError(InOutError::codeForErrno(errno));
    if (const int err = file.writeAll(block.constData(), block.size()))
        throw InOutError(InOutError::codeForErrno(err));
    if (const int err = file.close())
        throw InOutError(InOutError::codeForErrno(err));
}

} // namespace kv
