#include "picture/PictureFile.h"

#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "picture/PictureLimits.h"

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
    FileDescriptor file;
    if (const int err = file.open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK))
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), err);

    struct stat info {};
    if (const int err = file.status(info))
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), err);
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
        qsizetype got = 0;
        if (const int err = file.read(into, qsizetype(room), got)) {
            if ((err == EAGAIN || err == EWOULDBLOCK) && !S_ISREG(info.st_mode))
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
