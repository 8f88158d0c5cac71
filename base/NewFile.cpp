/*
 * Prepares a file's content first and gives it its name afterwards, by the first way the file
 * system supports. The content starts in an unnamed file, in a temporary where those are lacking,
 * or in a file adopted already open. giveName() links the open file to the name or, failing that,
 * copies it to a temporary and renames that. m_state records which of these holds and so what
 * discard() has to remove.
 */
#include "base/NewFile.h"

#include "base/FileSystemCalls.h"
#include "base/Files.h"
#include "base/FolderTemporaries.h"

#include <cerrno>
#include <utility>

namespace kv {

namespace {

bool lacksNoReplaceRename(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// ENOENT may also mean that the folder is gone; the attempt at a temporary then fails in turn and
// reports it.
bool lacksUnnamedFiles(int err)
{
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT;
}

} // namespace

NewFile::NewFile(int folder) : m_folder(folder) {}

NewFile::~NewFile()
{
    discard();
}

bool NewFile::cannotLink(int err)
{
    return err == EPERM || err == EXDEV || err == EMLINK || err == ENOSYS || err == EOPNOTSUPP;
}

int NewFile::create()
{
    discard();
    int err = FileSystemCalls::openUnnamed(m_folder, m_file, 0666);
    if (err == 0) {
        m_state = State::Unnamed;
        return 0;
    }
    if (!lacksUnnamedFiles(err))
        return err;
    if ((err = FolderTemporaries::create(m_folder, m_file, m_temporary)))
        return err;
    m_state = State::Temporary;
    // The temporary is created for this user only, so it is given the bits an ordinary new file
    // would have.
    if ((err = FileSystemCalls::changeModeWherePossible(m_file.get(), FolderTemporaries::newFileMode()))) {
        discard();
        return err;
    }
    return 0;
}

void NewFile::adopt(FileDescriptor file)
{
    discard();
    m_file = std::move(file);
    m_state = State::Adopted;
}

int NewFile::giveName(const QByteArray &name)
{
    if (m_state == State::Unnamed || m_state == State::Adopted) {
        const int err = linkOpenFile(name);
        if (err == 0)
            m_state = State::Named;
        // cannotLink(0) is false, so success returns here too, as does EEXIST for a taken name;
        // only a lack of links leads on to the copy.
        if (!cannotLink(err))
            return err;
        if (const int copyErr = copyToTemporary())
            return copyErr;
    }
    if (m_state != State::Temporary)
        return EBADF;
    return renameTemporary(name);
}

// The very file that is open gets the name, whatever happened to the name it had.
int NewFile::linkOpenFile(const QByteArray &name)
{
    return FileSystemCalls::linkOpenFile(m_file, m_folder, name.constData());
}

int NewFile::copyToTemporary()
{
    FileIdentity source;
    if (const int err = m_file.status(source))
        return err;
    FileDescriptor copy;
    QByteArray temporary;
    if (const int err = FolderTemporaries::create(m_folder, copy, temporary))
        return err;
    // Until the copy is complete m_file and m_state are untouched, so a failure loses only the
    // copy.
    const auto fail = [&](int err) {
        (void)Files::remove(m_folder, temporary.constData());
        return err;
    };
    if (const int err = FileSystemCalls::changeModeWherePossible(copy.get(), source.permissions))
        return fail(err);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    // Reads by position from 0, wherever earlier writes left the file's own position. A 600 KiB
    // file takes pieces of 256, 256 and 88 KiB, then a read of 0 ends the loop.
    for (qint64 at = 0;;) {
        qsizetype got = 0;
        if (const int err = m_file.readAt(buffer.data(), buffer.size(), at, got))
            return fail(err);
        if (got == 0)
            break;
        if (const int err = copy.writeAll(buffer.constData(), got))
            return fail(err);
        at += got;
    }
    if (const int err = copy.sync())
        return fail(err);
    // An adopted file is only closed: it keeps its own name.
    discard();
    m_file = std::move(copy);
    m_temporary = std::move(temporary);
    m_state = State::Temporary;
    return 0;
}

int NewFile::renameTemporary(const QByteArray &name)
{
    int err = FileSystemCalls::renameNoReplace(m_folder, m_temporary.constData(), name.constData());
    if (lacksNoReplaceRename(err)) {
        // A link never replaces a name either; the temporary's own name then goes.
        err = FileSystemCalls::link(m_folder, m_temporary.constData(), name.constData());
        if (err == 0)
            (void)Files::remove(m_folder, m_temporary.constData());
        else if (cannotLink(err))
            err = replaceClaim(name);
    }
    if (err == 0) {
        m_temporary.clear();
        m_state = State::Named;
    }
    // After a failure such as EEXIST the state is still Temporary, so giveName() can be called
    // again with another name.
    return err;
}

// Last resort without links or a refusing rename: an empty file created under the name claims it,
// failing with EEXIST if it is taken, and the temporary is then renamed over that claim.
int NewFile::replaceClaim(const QByteArray &name)
{
    FileIdentity mine;
    {
        FileDescriptor claim;
        if (const int err = claim.openAt(m_folder, name.constData(), OpenMode::CreateNew))
            return err;
        if (const int err = claim.status(mine)) {
            (void)Files::remove(m_folder, name.constData());
            return err;
        }
    }
    const auto stillMine = [&] {
        FileIdentity named;
        // The size is checked as well, because another program may have written into the claim
        // while it stayed the same file.
        return Files::identityAt(m_folder, name.constData(), named) == 0 && named.sameFile(mine) && named.isFile()
               && named.size == 0;
    };
    // Something else has the name now; it is left as it is, and the caller tries another.
    if (!stillMine())
        return EEXIST;
    if (const int err = Files::rename(m_folder, m_temporary.constData(), name.constData())) {
        if (stillMine())
            (void)Files::remove(m_folder, name.constData());
        return err;
    }
    return 0;
}

void NewFile::discard()
{
    // Only a temporary has a name to remove: an unnamed file vanishes when closed, and a named or
    // adopted one keeps its name.
    if (m_state == State::Temporary)
        (void)Files::remove(m_folder, m_temporary.constData());
    m_temporary.clear();
    m_file.close();
    m_state = State::None;
}

} // namespace kv
