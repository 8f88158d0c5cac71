#include "report/ScreenshotPlacement.h"

#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "report/ReportBlocks.h"

#include <QDir>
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
// Room for " (9999).png" within the 255 bytes a Linux file name may have, in UTF-8.
constexpr qsizetype longestNumberBytes = 200;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool lieInSameFolder(const QString &folder, const QString &shotpath)
{
    const QString shotFolder = QFileInfo(shotpath).absoluteDir().canonicalPath();
    return !shotFolder.isEmpty() && shotFolder == QDir(folder).canonicalPath();
}

QByteArray readWhole(const QString &path)
{
    FileDescriptor file;
    if (const int err = file.open(native(path).constData(), O_RDONLY))
        throw FileOpenError(path, err);
    struct stat info {};
    if (const int err = file.status(info))
        throw FileOpenError(path, err);
    if (S_ISDIR(info.st_mode))
        throw FileOpenError(path, EISDIR);
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        qsizetype got = 0;
        if (const int err = file.read(buffer, sizeof buffer, got))
            throw Failure(QStringLiteral("Cannot read file \"%1\". %2")
                              .arg(path, systemErrorText(err)));
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
    }
}

// Whether the regular file at `path` holds exactly `bytes`; anything unreadable does not.
bool holds(const QString &path, const QByteArray &bytes)
{
    FileDescriptor file;
    if (file.open(native(path).constData(), O_RDONLY | O_NONBLOCK) != 0)
        return false;
    struct stat info {};
    if (file.status(info) != 0 || !S_ISREG(info.st_mode) || info.st_size != bytes.size())
        return false;
    char buffer[65536];
    qsizetype at = 0;
    for (;;) {
        qsizetype got = 0;
        if (file.read(buffer, sizeof buffer, got) != 0)
            return false;
        if (got == 0)
            return at == bytes.size();
        if (at + got > bytes.size() || memcmp(buffer, bytes.constData() + at, size_t(got)) != 0)
            return false;
        at += got;
    }
}

void syncFolder(const QString &folder)
{
    FileDescriptor dir;
    if (dir.open(native(folder).constData(), O_RDONLY | O_DIRECTORY) == 0)
        (void)dir.sync();
}

// Creates `path`, which must not exist yet, with `bytes` and flushes it. A file only partly
// written is removed again. Returns false when the name turned out to be taken.
bool createNew(const QString &path, const QByteArray &bytes)
{
    FileDescriptor file;
    if (const int err = file.open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666)) {
        if (err == EEXIST)
            return false;
        throw FileCreateError(path, err);
    }
    int err = file.writeAll(bytes.constData(), bytes.size());
    if (err == 0)
        err = file.sync();
    if (err == 0)
        err = file.close();
    if (err != 0) {
        file.close();
        ::unlink(native(path).constData());
        throw FileCreateError(path, err);
    }
    return true;
}

} // namespace

QString numberedName(const QString &name, int n)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

QString pastedName(const QString &listNumber, int ordinal)
{
    QString number;
    for (const QChar c : listNumber) {
        const bool forbidden = c.unicode() < 0x20 || c.unicode() == 0x7f
                               || QStringLiteral("/\\:*?\"<>|").contains(c);
        const QString next = number + (forbidden ? QChar(u'_') : c);
        if (next.toUtf8().size() > longestNumberBytes)
            break;
        number = next;
    }
    return number + u'-' + QString::number(ordinal) + QStringLiteral(".png");
}

QString placeBytes(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QDir dir(folder);
    for (int n = 1; n <= lastVariant; ++n) {
        const QString candidate = n == 1 ? name : numberedName(name, n);
        const QString path = dir.absoluteFilePath(candidate);
        if (holds(path, bytes))
            return candidate;
        if (createNew(path, bytes)) {
            syncFolder(folder);
            return candidate;
        }
    }
    throw FileCreateError(dir.absoluteFilePath(name), EEXIST);
}

QString placeFile(const QString &folder, const QString &shotpath)
{
    if (shotpath.isEmpty())
        return {};
    const QString name = bareFileName(shotpath);
    if (lieInSameFolder(folder, shotpath))
        return name;
    return placeBytes(folder, name, readWhole(QFileInfo(shotpath).absoluteFilePath()));
}

} // namespace kv::ScreenshotPlacement
