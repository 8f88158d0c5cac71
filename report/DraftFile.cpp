/*
 * Names, reads, replaces and removes the files that hold a report's draft, its picture and its
 * clip. The functions keep no state and work on names relative to an open folder. Reads go through
 * readRegular(), which gives a whole file or nothing, and the content is then checked by
 * BugDraft::decode() or by the picture's checksum.
 */
#include "report/DraftFile.h"

#include "base/AtomicFile.h"
#include "base/FileDescriptor.h"
#include "base/Files.h"

#include <cerrno>

namespace kv::DraftFile {

namespace {

// Never waiting: a pipe put at the name must not hold the window up waiting for a writer.
std::optional<QByteArray> readRegular(int folder, const QByteArray &name)
{
    FileDescriptor file;
    if (file.openAt(folder, name.constData(), OpenMode::Read) != 0)
        return std::nullopt;
    FileIdentity status;
    // Asked of the open file rather than the name, so the checks hold for the very file read
    // below. The size limit also bounds the buffer.
    if (file.status(status) != 0 || !status.isFile() || status.size > BugDraft::maxBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(status.size), Qt::Uninitialized);
    qsizetype have = 0;
    while (have < bytes.size()) {
        qsizetype got = 0;
        // A read may give fewer bytes than asked, hence the loop; none at all means the file has
        // shrunk since its size was taken.
        if (file.read(bytes.data() + have, bytes.size() - have, got) != 0 || got == 0)
            return std::nullopt;
        have += got;
    }
    // A file that grew since its size was taken is not the one that was written whole.
    char more = 0;
    qsizetype extra = 0;
    if (file.read(&more, 1, extra) != 0 || extra != 0)
        return std::nullopt;
    return bytes;
}

} // namespace

QByteArray nameFor(QByteArrayView reportName)
{
    return QByteArrayLiteral(".~kvetchpad-draft.").append(reportName);
}

QByteArray pictureNameFor(QByteArrayView reportName)
{
    return nameFor(reportName).append(".png");
}

QByteArray clipNameFor(QByteArrayView reportName)
{
    return nameFor(reportName).append(".clip");
}

QByteArray clipPartNameFor(QByteArrayView reportName)
{
    return clipNameFor(reportName).append(".part");
}

std::optional<BugDraft> read(int folder, QByteArrayView reportName)
{
    const std::optional<QByteArray> bytes = readRegular(folder, nameFor(reportName));
    return bytes ? BugDraft::decode(*bytes) : std::nullopt;
}

std::optional<QByteArray> readPicture(int folder, QByteArrayView reportName, const QByteArray &checksum)
{
    std::optional<QByteArray> bytes = readRegular(folder, pictureNameFor(reportName));
    // An empty checksum means the draft names no picture, so a file left under that name is not
    // used.
    if (!bytes || checksum.isEmpty() || BugDraft::checksumOf(*bytes) != checksum)
        return std::nullopt;
    return bytes;
}

int write(int folder, const QByteArray &name, QByteArrayView bytes)
{
    AtomicFile file(folder, name);
    if (const int err = file.open())
        return err;
    if (const int err = file.write(bytes))
        return err;
    return file.commit();
}

int remove(int folder, const QByteArray &name)
{
    const int err = Files::remove(folder, name.constData());
    // DraftKeeper removes the draft, picture and clip in turn and stops at an error, so a bug
    // without a picture must not count as one.
    return err == ENOENT ? 0 : err;
}

} // namespace kv::DraftFile
