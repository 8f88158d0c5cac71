#include "picture/PictureFile.h"

#include "base/Failure.h"
#include "base/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kv {

namespace {

[[noreturn]] void throwTooLarge(qint64 bytes)
{
    throw PictureError(QStringLiteral("Picture file too large (%1 bytes)").arg(bytes));
}

// The reading step's own message form: a special file would otherwise be read without end
// (a device) or wait for a writer (a pipe).
[[noreturn]] void throwNotRegular(const QString &path)
{
    throw PictureError(QStringLiteral("Cannot open file \"%1\". Not a regular file")
                           .arg(QFileInfo(path).absoluteFilePath()));
}

void requireRegular(const QString &path, const struct stat &info)
{
    if (S_ISDIR(info.st_mode))
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), EISDIR);
    if (!S_ISREG(info.st_mode))
        throwNotRegular(path);
}

} // namespace

QByteArray readPictureFile(const QString &path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    // Looked at before opening, since opening a device can itself have effects (a tape
    // rewinds, a terminal becomes ours). A name that cannot be looked at gets its reason from
    // the opening below.
    struct stat info {};
    if (::stat(native.constData(), &info) == 0)
        requireRegular(path, info);

    // Non-blocking, so that a name swapped for a pipe in the meantime cannot hang the open.
    FileDescriptor file;
    if (const int err = file.open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK))
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), err);
    if (const int err = file.status(info))
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), err);
    requireRegular(path, info);
    if (info.st_size > maxBytes)
        throwTooLarge(info.st_size);

    QByteArray data(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        qsizetype got = 0;
        if (file.read(data.data() + filled, data.size() - filled, got) != 0)
            throw StreamError::readError();
        if (got == 0)
            break;
        filled += got;
    }
    // A file that grew since fstat keeps the length it had; one that shrank, what is left.
    data.truncate(filled);
    return data;
}

} // namespace kv
