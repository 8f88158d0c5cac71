#include "picture/PictureFile.h"

#include "base/Failure.h"
#include "base/Files.h"
#include "base/NativeName.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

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

void requireRegular(const QString &path, const FileIdentity &info)
{
    if (info.isFolder())
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), EISDIR);
    if (!info.isFile())
        throwNotRegular(path);
}

} // namespace

PictureFile::PictureFile(FileDescriptor file, qint64 size) : m_file(std::move(file)), m_size(size) {}

PictureFile PictureFile::open(const QString &path, qint64 maxBytes)
{
    const QByteArray native = NativeName::encode(path);
    // Looked at before opening, since opening a device can itself have effects (a tape
    // rewinds, a terminal becomes ours). A name that cannot be looked at gets its reason from
    // the opening below.
    FileIdentity info;
    if (Files::identityOf(native.constData(), info) == 0)
        requireRegular(path, info);

    // Non-blocking, so that a name swapped for a pipe in the meantime cannot hang the open.
    FileDescriptor file;
    if (const int err = file.open(native.constData(), OpenMode::Read))
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), err);
    if (const int err = file.status(info))
        throw FileOpenError(QFileInfo(path).absoluteFilePath(), err);
    requireRegular(path, info);
    if (info.size > maxBytes)
        throwTooLarge(info.size);
    return PictureFile(std::move(file), info.size);
}

PictureFile PictureFile::adopt(FileDescriptor file, qint64 maxBytes)
{
    FileIdentity info;
    if (file.status(info) != 0 || !info.isFile())
        throw StreamError::readError();
    if (info.size > maxBytes)
        throwTooLarge(info.size);
    return PictureFile(std::move(file), info.size);
}

PictureFile PictureFile::fromBytes(QByteArray bytes)
{
    PictureFile file(FileDescriptor(), bytes.size());
    file.m_bytes = std::move(bytes);
    file.m_inMemory = true;
    return file;
}

int PictureFile::readAt(qint64 offset, char *into, qint64 size, qint64 &got) const
{
    got = 0;
    const qint64 wanted = qMin(size, m_size - offset);
    if (wanted <= 0)
        return 0;
    if (m_inMemory) {
        std::memcpy(into, m_bytes.constData() + offset, size_t(wanted));
        got = wanted;
        return 0;
    }
    qsizetype n = 0;
    const int err = m_file.readAt(into, qsizetype(wanted), offset, n);
    got = n;
    return err;
}

QByteArray PictureFile::readAll(qint64 maxBytes) const
{
    if (m_size > maxBytes)
        throwTooLarge(m_size);
    if (m_inMemory)
        return m_bytes;
    QByteArray data(qsizetype(m_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        qint64 got = 0;
        if (readAt(filled, data.data() + filled, data.size() - filled, got) != 0)
            throw StreamError::readError();
        if (got == 0)
            break;
        filled += qsizetype(got);
    }
    // A file that shrank since it was opened gives what is left.
    data.truncate(filled);
    return data;
}

} // namespace kv
