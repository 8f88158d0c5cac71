#include "base/FolderFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kv {

FolderFile FolderFile::open(int folder, const QByteArray &name)
{
    FolderFile result;
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0')) {
        result.m_refusal = Refusal::NotBareName;
        return result;
    }
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is refused below.
    if (const int err = result.m_file.openAt(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)) {
        result.m_error = err;
        result.m_refusal = err == ENOENT ? Refusal::Missing : err == ELOOP ? Refusal::Link : Refusal::Failed;
        return result;
    }
    struct stat status {};
    if (const int err = result.m_file.status(status)) {
        result.m_file.close();
        result.m_error = err;
        result.m_refusal = Refusal::Failed;
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.m_file.close();
        result.m_refusal = S_ISLNK(status.st_mode) ? Refusal::Link : Refusal::NotFile;
        return result;
    }
    result.m_size = qint64(status.st_size);
    return result;
}

} // namespace kv
