#include "report/ScreenshotPlacement.h"

#include "base/Failure.h"
#include "base/FileCopy.h"
#include "base/FileDescriptor.h"
#include "base/Files.h"
#include "base/HeldFolder.h"
#include "base/NativeName.h"
#include "base/NewFile.h"
#include "report/FileNames.h"
#include "report/ReportBlocks.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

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

bool readWhole(const FileDescriptor &file, char *into, qsizetype size, qint64 at)
{
    while (size > 0) {
        qsizetype got = 0;
        if (file.readAt(into, size, at, got) != 0 || got == 0)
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
    QByteArray buffer(qMin<qsizetype>(piece, bytes.size()) + 1, Qt::Uninitialized);
    for (qint64 at = 0; at < bytes.size();) {
        const qsizetype n = qMin<qsizetype>(buffer.size(), qsizetype(bytes.size() - at));
        if (!readWhole(file, buffer.data(), n, at) || memcmp(buffer.constData(), bytes.constData() + at, size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

// Whether `name` in the folder is a regular file (not a link) with the pending copy's bytes.
bool holdsSame(const HeldFolder &folder, const QByteArray &name, const FileDescriptor &copy, qint64 size)
{
    FileDescriptor file;
    if (file.openAt(folder.fd(), name.constData(), OpenMode::Read) != 0)
        return false;
    FileIdentity info;
    if (file.status(info) != 0 || !info.isFile() || info.size != size)
        return false;
    QByteArray mine(qMin<qsizetype>(piece, qsizetype(size)) + 1, Qt::Uninitialized);
    QByteArray theirs(mine.size(), Qt::Uninitialized);
    for (qint64 at = 0; at < size;) {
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
QString land(const HeldFolder &folder, const QString &name, NewFile &copy, qint64 size)
{
    if (const int err = copy.file().sync()) {
        copy.discard();
        throw FileCreateError(folder.filePath(name), err);
    }
    for (int n = 1; n <= lastVariant; ++n) {
        const QString candidate = n == 1 ? name : FileNames::numberedName(name, n);
        const QByteArray native = kv::NativeName::encode(candidate);
        if (holdsSame(folder, native, copy.file(), size)) {
            copy.discard();
            return candidate;
        }
        const int err = copy.giveName(native);
        if (err == EEXIST)
            continue;
        if (err) {
            copy.discard();
            throw FileCreateError(folder.filePath(candidate), err);
        }
        copy.discard();
        (void)Files::syncFolder(folder.fd());
        return candidate;
    }
    copy.discard();
    throw FileCreateError(folder.filePath(name), EEXIST);
}

bool lieInSameFolder(const HeldFolder &folder, const QString &shotpath)
{
    FileIdentity shots;
    FileIdentity report;
    const QByteArray shotFolder = kv::NativeName::encode(QFileInfo(shotpath).absolutePath());
    return Files::identityOf(shotFolder.constData(), shots) == 0 && folder.status(report) == 0
           && shots.sameFile(report);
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
FileDescriptor openSource(const QString &path, qint64 maxBytes)
{
    const QByteArray native = kv::NativeName::encode(path);
    FileIdentity info;
    if (Files::identityOf(native.constData(), info) == 0) {
        if (info.isFolder())
            throw FileOpenError(path, EISDIR);
        if (!info.isFile())
            throwNotRegular(path);
    }
    FileDescriptor source;
    if (const int err = source.open(native.constData(), OpenMode::Read))
        throw FileOpenError(path, err);
    if (const int err = source.status(info))
        throw FileOpenError(path, err);
    if (info.isFolder())
        throw FileOpenError(path, EISDIR);
    if (!info.isFile())
        throwNotRegular(path);
    if (info.size > maxBytes)
        throwTooLarge(info.size);
    return source;
}

[[noreturn]] void throwReadFailure(const QString &path, int err)
{
    throw Failure(QStringLiteral("Cannot read file \"%1\". %2").arg(path, systemErrorText(err)));
}

// A file that grows past the limit while it is copied is refused rather than followed.
qint64 copyInto(const FileDescriptor &source, const QString &path, NewFile &copy, const QString &shownCopy,
                qint64 maxBytes)
{
    qint64 copied = 0;
    FileCopy pieces(source, copy.file());
    for (;;) {
        qint64 got = 0;
        if (const int err = pieces.next(got)) {
            copy.discard();
            if (pieces.failedWriting())
                throw FileCreateError(shownCopy, err);
            throwReadFailure(path, err);
        }
        if (got == 0)
            return copied;
        // The copy is flushed before it takes its name; starting the disk on each piece as it
        // is copied lets that flush overlap the copy instead of following it.
        copy.file().startWriteBack(copied, got);
        copied += got;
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
    FileIdentity info;
    if (const int err = file.openAt(folder.fd(), staged.constData(), OpenMode::Read))
        throw FileOpenError(folder.filePath(kv::NativeName::decode(staged)), err);
    if (file.status(info) != 0 || !info.isFile())
        throwNotRegular(folder.filePath(kv::NativeName::decode(staged)));
    NewFile copy(folder.fd());
    copy.adopt(std::move(file));
    return land(folder, name, copy, info.size);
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
    return land(folder, name, copy, qint64(bytes.size()));
}

QString placeWritten(const HeldFolder &folder, const QString &name, NewFile &copy, qint64 size)
{
    folder.requirePresent();
    return land(folder, name, copy, size);
}

QString placeStaged(const HeldFolder &folder, const QString &name, const QByteArray &staged,
                    const QByteArray &bytes)
{
    folder.requirePresent();
    FileDescriptor file;
    FileIdentity info;
    if (file.openAt(folder.fd(), staged.constData(), OpenMode::Read) == 0 && file.status(info) == 0
        && info.isFile() && info.size == bytes.size() && holdsBytes(file, bytes)) {
        NewFile copy(folder.fd());
        copy.adopt(std::move(file));
        return land(folder, name, copy, qint64(bytes.size()));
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
    const FileDescriptor source = openSource(path, maxBytes);
    NewFile copy(folder.fd());
    createPending(copy, folder.filePath(name));
    const qint64 size = copyInto(source, path, copy, folder.filePath(name), maxBytes);
    return land(folder, name, copy, size);
}

} // namespace kv::ScreenshotPlacement
