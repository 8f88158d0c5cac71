#include "base/AtomicFile.h"

#include "base/FileSystemCalls.h"
#include "base/FolderTemporaries.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace kv {

AtomicFile::AtomicFile(int folder, QByteArray name) : m_folder(folder), m_name(std::move(name)) {}

AtomicFile::~AtomicFile()
{
    discard();
}

int AtomicFile::fail(Stage stage, int err)
{
    if (m_error == 0) {
        m_error = err;
        m_stage = stage;
    }
    discard();
    return m_error;
}

int AtomicFile::open(const struct stat *like)
{
    if (m_error)
        return m_error;
    if (const int err = FolderTemporaries::create(m_folder, m_file, m_temporary))
        return fail(Stage::Open, err);
    m_created = true;
    const int fd = m_file.get();
    if (like) {
        if (::geteuid() == 0 && (like->st_uid != 0 || like->st_gid != ::getegid()))
            (void)::fchown(fd, like->st_uid, like->st_gid);
        if (const int err = FileSystemCalls::changeModeWherePossible(fd, like->st_mode & 07777))
            return fail(Stage::Open, err);
    } else if (const int err = FileSystemCalls::changeModeWherePossible(fd, FolderTemporaries::newFileMode())) {
        return fail(Stage::Open, err);
    }
    return 0;
}

int AtomicFile::write(QByteArrayView bytes)
{
    if (m_error)
        return m_error;
    if (!m_file.isOpen())
        return fail(Stage::Write, EBADF);
    if (const int err = m_file.writeAll(bytes.data(), bytes.size()))
        return fail(Stage::Write, err);
    return 0;
}

int AtomicFile::status(struct stat &info) const
{
    if (m_error)
        return m_error;
    return m_file.isOpen() ? m_file.status(info) : EBADF;
}

// The temporary stays open, and so locked, until it has its real name: a clean-up by another
// program must not take it for one left by a killed program.
int AtomicFile::commit()
{
    if (m_error)
        return m_error;
    if (!m_file.isOpen())
        return fail(Stage::Write, EBADF);
    if (const int err = m_file.sync())
        return fail(Stage::Write, err);
    if (::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) != 0)
        return fail(Stage::Rename, errno);
    m_created = false;
    m_file.close();
    // The rename is only durable once the folder is on disk. Once the new content is in place
    // a failure here must not be reported as a failed replacement, or the caller would repeat
    // a step that has happened; some file systems refuse to sync a folder at all.
    (void)::fsync(m_folder);
    return 0;
}

void AtomicFile::discard()
{
    if (m_created) {
        ::unlinkat(m_folder, m_temporary.constData(), 0);
        m_created = false;
    }
    m_file.close();
}

} // namespace kv
