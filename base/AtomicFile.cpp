#include "base/AtomicFile.h"

#include "base/FileSystemCalls.h"
#include "base/Files.h"
#include "base/FolderTemporaries.h"

#include <cerrno>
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

int AtomicFile::open(const FileIdentity *like)
{
    if (m_error)
        return m_error;
    if (const int err = FolderTemporaries::create(m_folder, m_file, m_temporary))
        return fail(Stage::Open, err);
    m_created = true;
    if (like) {
        if (const int err = Files::takeAttributes(m_file, *like))
            return fail(Stage::Open, err);
    } else if (const int err = FileSystemCalls::changeModeWherePossible(m_file.get(), FolderTemporaries::newFileMode())) {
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

int AtomicFile::status(FileIdentity &info) const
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
    if (const int err = Files::rename(m_folder, m_temporary.constData(), m_name.constData()))
        return fail(Stage::Rename, err);
    m_created = false;
    m_file.close();
    // The rename is only durable once the folder is on disk. Once the new content is in place
    // a failure here must not be reported as a failed replacement, or the caller would repeat
    // a step that has happened; some file systems refuse to sync a folder at all.
    (void)Files::syncFolder(m_folder);
    return 0;
}

void AtomicFile::discard()
{
    if (m_created) {
        (void)Files::remove(m_folder, m_temporary.constData());
        m_created = false;
    }
    m_file.close();
}

} // namespace kv
