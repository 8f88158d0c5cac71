/*
 * Brings a picture or clip into the report folder in two stages: first a NewFile holding the whole
 * content, then a name for it. placeFile() and placeBytes() fill a new one, while the staged
 * variants can adopt a file already in the folder. Names are tried and given only in land(). The
 * size handed to it must be the copy's real length, because it decides whether an existing file
 * counts as the same.
 */
#include "report/ScreenshotPlacement.h"

#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "base/HeldFolder.h"
#include "base/NewFile.h"
#include "report/FileNames.h"
#include "report/ReportBlocks.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::ScreenshotPlacement {

namespace {

// Far more than a tester makes of one name; a bound so that a folder full of names cannot
// keep the program searching.
constexpr int lastVariant = 9999;
constexpr qsizetype piece = 1 << 20;

void createPending(NewFile &copy, const QString &shownPath)
{
    if (const int err = copy.create())
        throw FileCreateError(shownPath, err);
}

// Reads at explicit offsets, so the file's own position does not move, and goes on after short
// reads. An end of file before `size` bytes is a failure, like an error.
bool readWhole(const FileDescriptor &file, char *into, qsizetype size, off_t at)
{
    while (size > 0) {
        const ssize_t got = ::pread(file.get(), into, size_t(size), at);
        if (got <= 0)
            return false;
        into += got;
        size -= got;
        at += got;
    }
    return true;
}

// Whether the open file holds exactly `bytes` (its size already checked).
bool holdsBytes(const FileDescriptor &file, const QByteArray &bytes)
{
    // The extra byte keeps the buffer from being empty when there are no bytes. Steps follow the
    // buffer's size: 3 MiB is compared as 1048577, 1048577 and 1048574 bytes.
    QByteArray buffer(qMin<qsizetype>(piece, bytes.size()) + 1, Qt::Uninitialized);
    for (off_t at = 0; at < bytes.size();) {
        const qsizetype n = qMin<qsizetype>(buffer.size(), qsizetype(bytes.size() - at));
        if (!readWhole(file, buffer.data(), n, at) || memcmp(buffer.constData(), bytes.constData() + at, size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

// Whether `name` in the folder is a regular file (not a link) with the pending copy's bytes.
bool holdsSame(const HeldFolder &folder, const QByteArray &name, const FileDescriptor &copy, off_t size)
{
    FileDescriptor file;
    // Failing to open means only "not the same": land() then tries the name, and giveName()
    // reports whether it is taken.
    if (file.openAt(folder.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY) != 0)
        return false;
    struct stat info {};
    // Unequal sizes settle it without reading; two empty files match, since the loop below has
    // nothing to compare.
    if (file.status(info) != 0 || !S_ISREG(info.st_mode) || info.st_size != size)
        return false;
    QByteArray mine(qMin<qsizetype>(piece, qsizetype(size)) + 1, Qt::Uninitialized);
    QByteArray theirs(mine.size(), Qt::Uninitialized);
    for (off_t at = 0; at < size;) {
        const qsizetype n = qMin<qsizetype>(mine.size(), qsizetype(size - at));
        if (!readWhole(copy, mine.data(), n, at) || !readWhole(file, theirs.data(), n, at)
            || memcmp(mine.constData(), theirs.constData(), size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

// Flushes the pending copy and gives it `name` or the first free variant, unless one of them
// already holds the same bytes. Returns the name the page is to use.
QString land(const HeldFolder &folder, const QString &name, NewFile &copy, off_t size)
{
    if (const int err = copy.file().sync()) {
        copy.discard();
        throw FileCreateError(folder.filePath(name), err);
    }
    // If shot.png holds other bytes and "shot (2).png" holds these, the second is returned and
    // nothing is added. The search stops at the first free name, so a match under a later number
    // is not looked for.
    for (int n = 1; n <= lastVariant; ++n) {
        const QString candidate = n == 1 ? name : FileNames::numberedName(name, n);
        const QByteArray native = QFile::encodeName(candidate);
        if (holdsSame(folder, native, copy.file(), size)) {
            copy.discard();
            return candidate;
        }
        const int err = copy.giveName(native);
        // Taken by other content, or by a file that appeared after the comparison, so the next
        // number is tried.
        if (err == EEXIST)
            continue;
        if (err) {
            copy.discard();
            throw FileCreateError(folder.filePath(candidate), err);
        }
        // The folder is flushed too, so that the new name itself reaches the disk; a failure there
        // does not take the name back.
        copy.discard();
        (void)::fsync(folder.fd());
        return candidate;
    }
    copy.discard();
    throw FileCreateError(folder.filePath(name), EEXIST);
}

bool lieInSameFolder(const HeldFolder &folder, const QString &shotpath)
{
    // Device and inode are compared, not path text, so another spelling of the folder or a link to
    // it still matches. When either look-up fails the answer is no, and placeFile() goes on to
    // open the source.
    struct stat shots {};
    struct stat report {};
    const QByteArray shotFolder = QFile::encodeName(QFileInfo(shotpath).absolutePath());
    return ::stat(shotFolder.constData(), &shots) == 0 && ::fstat(folder.fd(), &report) == 0
           && shots.st_dev == report.st_dev && shots.st_ino == report.st_ino;
}

[[noreturn]] void throwNotRegular(const QString &path)
{
    throw PictureError(QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(path));
}

[[noreturn]] void throwTooLarge(qint64 bytes)
{
    throw PictureError(QStringLiteral("Picture file too large (%1 bytes)").arg(bytes));
}

// The screenshot as the loader takes it: a regular file (looked at before it is opened, since
// opening a device can have effects), opened without waiting for a writer, within the size
// limit.
FileDescriptor openSource(const QString &path, qint64 maxBytes, struct stat &info)
{
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            throw FileOpenError(path, EISDIR);
        if (!S_ISREG(info.st_mode))
            throwNotRegular(path);
    }
    FileDescriptor source;
    if (const int err = source.open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK))
        throw FileOpenError(path, err);
    // The path may name another file by now, so the kind and size are taken from the open one, and
    // `info` leaves with its values.
    if (const int err = source.status(info))
        throw FileOpenError(path, err);
    if (S_ISDIR(info.st_mode))
        throw FileOpenError(path, EISDIR);
    if (!S_ISREG(info.st_mode))
        throwNotRegular(path);
    if (info.st_size > maxBytes)
        throwTooLarge(info.st_size);
    return source;
}

[[noreturn]] void throwReadFailure(const QString &path, int err)
{
    throw Failure(QStringLiteral("Cannot read file \"%1\". %2").arg(path, systemErrorText(err)));
}

// Copies in the kernel where it can (as cp does), by pieces otherwise; a file that grows past
// the limit while it is copied is refused rather than followed.
off_t copyInto(const FileDescriptor &source, const QString &path, NewFile &copy, const QString &shownCopy,
               qint64 maxBytes)
{
    off_t copied = 0;
    bool inKernel = true;
    QByteArray buffer;
    for (;;) {
        ssize_t got = -1;
        if (inKernel) {
            // Null offsets make the kernel use and advance both files' own positions, so the
            // fallback below carries on where the last kernel copy ended.
            got = ::copy_file_range(source.get(), nullptr, copy.file().get(), nullptr, size_t(piece) * 8, 0);
            // These errors turn to reading and writing for the rest of the copy instead of
            // failing; a call that fails has copied nothing.
            if (got < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                            || errno == EBADF || errno == EPERM)) {
                inKernel = false;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                const int err = errno;
                copy.discard();
                // One call both reads and writes, so the errno decides which file is blamed: for a
                // full disk, quota, size limit or read-only file system the copy, for anything
                // else the source.
                if (err == ENOSPC || err == EDQUOT || err == EFBIG || err == EROFS)
                    throw FileCreateError(shownCopy, err);
                throwReadFailure(path, err);
            }
        } else {
            if (buffer.isEmpty())
                buffer.resize(piece);
            qsizetype n = 0;
            if (const int err = source.read(buffer.data(), buffer.size(), n)) {
                copy.discard();
                throwReadFailure(path, err);
            }
            if (n > 0) {
                if (const int err = copy.file().writeAll(buffer.constData(), n)) {
                    copy.discard();
                    throw FileCreateError(shownCopy, err);
                }
            }
            got = n;
        }
        if (got == 0)
            return copied;
        // The copy is flushed before it takes its name; starting the disk on each piece as it
        // is copied lets that flush overlap the copy instead of following it.
        (void)::sync_file_range(copy.file().get(), copied, got, SYNC_FILE_RANGE_WRITE);
        copied += got;
        // With a limit of 10 MiB and full 8 MiB kernel copies, a growing source is refused at 16
        // MiB, and that count, not the file's size, goes into the message.
        if (copied > maxBytes) {
            copy.discard();
            throwTooLarge(copied);
        }
    }
}

} // namespace

QString pastedName(const QString &listNumber, int ordinal)
{
    return FileNames::derivedName(listNumber, QStringLiteral("-%1.png").arg(ordinal));
}

QString clipName(const QString &listNumber, int ordinal)
{
    return FileNames::derivedName(listNumber, QStringLiteral("-%1.mp4").arg(ordinal));
}

QString placeStagedFile(const HeldFolder &folder, const QString &name, const QByteArray &staged)
{
    folder.requirePresent();
    FileDescriptor file;
    struct stat info {};
    if (const int err = file.openAt(folder.fd(), staged.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY))
        throw FileOpenError(folder.filePath(QFile::decodeName(staged)), err);
    if (file.status(info) != 0 || !S_ISREG(info.st_mode))
        throwNotRegular(folder.filePath(QFile::decodeName(staged)));
    NewFile copy(folder.fd());
    // The descriptor just checked is handed on, so the file that gets the name is the one whose
    // kind and size were tested.
    copy.adopt(std::move(file));
    return land(folder, name, copy, info.st_size);
}

QString placeBytes(const HeldFolder &folder, const QString &name, const QByteArray &bytes)
{
    folder.requirePresent();
    NewFile copy(folder.fd());
    createPending(copy, folder.filePath(name));
    if (const int err = copy.file().writeAll(bytes.constData(), bytes.size())) {
        copy.discard();
        throw FileCreateError(folder.filePath(name), err);
    }
    return land(folder, name, copy, off_t(bytes.size()));
}

QString placeStaged(const HeldFolder &folder, const QString &name, const QByteArray &staged,
                    const QByteArray &bytes)
{
    folder.requirePresent();
    FileDescriptor file;
    struct stat info {};
    // The size test comes before holdsBytes(), which would not notice extra bytes at the end.
    if (file.openAt(folder.fd(), staged.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY) == 0
        && file.status(info) == 0 && S_ISREG(info.st_mode) && info.st_size == bytes.size()
        && holdsBytes(file, bytes)) {
        NewFile copy(folder.fd());
        copy.adopt(std::move(file));
        return land(folder, name, copy, off_t(bytes.size()));
    }
    file.close();
    return placeBytes(folder, name, bytes);
}

QString placeFile(const HeldFolder &folder, const QString &shotpath, qint64 maxBytes)
{
    if (shotpath.isEmpty())
        return {};
    const QString name = bareFileName(shotpath);
    folder.requirePresent();
    if (lieInSameFolder(folder, shotpath))
        return name;
    const QString path = QFileInfo(shotpath).absoluteFilePath();
    struct stat info {};
    const FileDescriptor source = openSource(path, maxBytes, info);
    NewFile copy(folder.fd());
    createPending(copy, folder.filePath(name));
    // The count of bytes copied, not info.st_size: the source may have changed length since it was
    // opened.
    const off_t size = copyInto(source, path, copy, folder.filePath(name), maxBytes);
    return land(folder, name, copy, size);
}

} // namespace kv::ScreenshotPlacement
