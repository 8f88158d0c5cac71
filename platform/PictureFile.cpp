#include "platform/PictureFile.h"

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"
#include "platform/PictureLimits.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

[[noreturn]] void throwTooLarge(qint64 bytes)
{
    throw PictureError(QStringLiteral("Picture file too large (%1 bytes)").arg(bytes));
}

} // namespace

QByteArray readPictureFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a named pipe without a writer reads as empty instead of hanging.
    const FileDescriptor file(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.isOpen())
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), errno);

    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), errno);
    if (S_ISDIR(info.st_mode))
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), EISDIR);
    if (S_ISREG(info.st_mode) && info.st_size > PictureLimits::maxFileBytes)
        throwTooLarge(info.st_size);

    QByteArray data;
    qsizetype filled = 0;
    if (S_ISREG(info.st_mode))
        data.resize(qsizetype(info.st_size));
    char spare[16 * 1024];
    for (;;) {
        // Reads straight into the buffer sized from the file's length; only a file that grows
        // or has no length (a pipe) goes through the spare buffer.
        const bool full = filled == data.size();
        char *into = full ? spare : data.data() + filled;
        const size_t room = full ? sizeof spare : size_t(data.size() - filled);
        const ssize_t got = ::read(file.get(), into, room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && !S_ISREG(info.st_mode))
                break;
            throw StreamError::readError();
        }
        if (got == 0)
            break;
        if (full) {
            if (filled + got > PictureLimits::maxFileBytes)
                throwTooLarge(filled + got);
            data.append(spare, got);
        }
        filled += got;
    }
    data.truncate(filled);
    return data;
}

} // namespace kv
