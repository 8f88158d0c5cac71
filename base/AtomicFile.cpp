#include "base/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace kv {

namespace {

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The umask without changing it: a process-wide umask(2) round trip could let another thread
// create a file with the wrong bits in between.
mode_t currentUmask()
{
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mode_t(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool isTemporaryLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

AtomicFile::AtomicFile(QByteArray target) : m_target(std::move(target)) {}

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
    const qsizetype slash = m_target.lastIndexOf('/');
    const QByteArray folder = m_target.left(slash + 1);
    const QByteArray name = m_target.mid(slash + 1);
    m_temporary = folder + usualTemporaryName(name);
    int err = m_file.open(m_temporary.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (err == EEXIST) {
        m_temporary = folder + '.' + name + ".XXXXXX";
        const int fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
        err = fd < 0 ? errno : 0;
        m_file = FileDescriptor(fd);
    }
    if (err)
        return fail(Stage::Open, err);
    m_created = true;
    const int fd = m_file.get();
    if (like) {
        if (::geteuid() == 0 && (like->st_uid != 0 || like->st_gid != ::getegid()))
            (void)::fchown(fd, like->st_uid, like->st_gid);
        if (::fchmod(fd, like->st_mode & 07777) != 0)
            return fail(Stage::Open, errno);
    } else if (::fchmod(fd, 0666 & ~currentUmask()) != 0) {
        return fail(Stage::Open, errno);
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

int AtomicFile::commit()
{
    if (m_error)
        return m_error;
    if (!m_file.isOpen())
        return fail(Stage::Write, EBADF);
    if (const int err = m_file.sync())
        return fail(Stage::Write, err);
    if (const int err = m_file.close())
        return fail(Stage::Write, err);
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        return fail(Stage::Rename, errno);
    m_created = false;
    // The rename is only durable once the folder is on disk. Once the new content is in place
    // a failure here must not be reported as a failed replacement, or the caller would repeat
    // a step that has happened; some file systems refuse to sync a folder at all.
    FileDescriptor folder;
    if (folder.open(folderOf(m_target).constData(), O_RDONLY | O_DIRECTORY) == 0)
        (void)folder.sync();
    return 0;
}

void AtomicFile::discard()
{
    m_file.close();
    if (m_created) {
        ::unlink(m_temporary.constData());
        m_created = false;
    }
}

QByteArray AtomicFile::usualTemporaryName(QByteArrayView targetName)
{
    return '.' + targetName.toByteArray() + ".kvtemp";
}

bool AtomicFile::isTemporaryName(QByteArrayView entry, QByteArrayView targetName)
{
    constexpr qsizetype letters = 6;
    if (entry.size() != targetName.size() + 2 + letters || !entry.startsWith('.')
        || entry.sliced(1, targetName.size()) != targetName || entry.at(targetName.size() + 1) != '.')
        return false;
    for (const char c : entry.last(letters)) {
        if (!isTemporaryLetter(c))
            return false;
    }
    return true;
}

} // namespace kv
