#include "base/FileDescriptor.h"

#include "base/Win32Errors.h"
#include "base/Win32FolderLocks.h"
#include "base/Win32Handle.h"
#include "base/Win32Identity.h"
#include "base/Win32RelativeOpen.h"

#include <algorithm>
#include <cerrno>
#include <io.h>
#include <windows.h>
#include <winternl.h>

namespace kv {

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a 32-bit count.
constexpr qsizetype largestPiece = qsizetype(1) << 30;
// The byte a file's lock covers lies far past any content: Windows' locks are mandatory, and a
// lock on the content would fail every other opening's reads, the program's own included.
constexpr quint64 lockedByte = 0x7fff'ffff'ffff'fff0ULL;

struct Access {
    ACCESS_MASK access;
    ULONG disposition;
    ULONG options;
};

Access accessFor(OpenMode mode)
{
    switch (mode) {
    case OpenMode::Folder:
        return {FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_DIRECTORY_FILE};
    // A folder opens for reading too, as on Linux, and the caller refuses it as no plain file.
    case OpenMode::Read:
        return {FILE_GENERIC_READ, FILE_OPEN, 0};
    case OpenMode::Write:
        return {FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_NON_DIRECTORY_FILE};
    case OpenMode::CreateNew:
        return {FILE_GENERIC_READ | FILE_GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE};
    case OpenMode::CreateOrOpen:
        return {FILE_GENERIC_READ | FILE_GENERIC_WRITE, FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE};
    }
    return {FILE_GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE};
}

DWORD creationFor(OpenMode mode)
{
    return mode == OpenMode::CreateNew ? CREATE_NEW : mode == OpenMode::CreateOrOpen ? OPEN_ALWAYS : OPEN_EXISTING;
}

OVERLAPPED at(quint64 offset)
{
    OVERLAPPED position {};
    position.Offset = DWORD(offset);
    position.OffsetHigh = DWORD(offset >> 32);
    return position;
}

// ReadFile and WriteFile at an offset move the handle's own position as well; it is put back,
// so that read() and write() go on where they were. Two calls of one descriptor from two threads
// at once, one of them read() or write(), could still see the other's position.
class KeptPosition {
public:
    explicit KeptPosition(HANDLE file) : m_file(file)
    {
        m_kept = ::SetFilePointerEx(file, LARGE_INTEGER {}, &m_position, FILE_CURRENT);
    }
    ~KeptPosition()
    {
        if (m_kept)
            ::SetFilePointerEx(m_file, m_position, nullptr, FILE_BEGIN);
    }
    KeptPosition(const KeptPosition &) = delete;
    KeptPosition &operator=(const KeptPosition &) = delete;

private:
    HANDLE m_file;
    LARGE_INTEGER m_position {};
    bool m_kept = false;
};

} // namespace

// Handles are not inherited unless asked for, so a program started later gets none of them.
int FileDescriptor::open(const char *path, OpenMode mode)
{
    close();
    const Access wanted = accessFor(mode);
    const DWORD flags = mode == OpenMode::Folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL;
    // A folder opened by its path is the report's (or its outbox's), which the program works in
    // until it ends: held without sharing removal, Windows refuses to remove or rename it while
    // the program runs, as it does a program's working folder, instead of leaving the program
    // writing into a folder that is going.
    const DWORD share = mode == OpenMode::Folder ? FILE_SHARE_READ | FILE_SHARE_WRITE : shareAll;
    const HANDLE file = ::CreateFileW(Win32Handle::wide(path).c_str(), wanted.access | SYNCHRONIZE, share,
                                      nullptr, creationFor(mode), flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Win32Errors::last();
    BY_HANDLE_FILE_INFORMATION info {};
    const bool folder = ::GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (mode == OpenMode::Folder && !folder) {
        ::CloseHandle(file);
        return ENOTDIR;
    }
    return Win32Handle::adopt(file, m_fd);
}

int FileDescriptor::openAt(int folder, const char *name, OpenMode mode)
{
    close();
    const Access wanted = accessFor(mode);
    HANDLE file = INVALID_HANDLE_VALUE;
    int err = Win32RelativeOpen::open(folder, name, wanted.access, wanted.disposition, wanted.options, true, file);
    // Until its last opening closes, a removed file keeps its name and no new file can have it.
    if (err == ENOENT && mode == OpenMode::CreateNew)
        err = EEXIST;
    if (err)
        return err;
    return Win32Handle::adopt(file, m_fd);
}

int FileDescriptor::close()
{
    if (m_fd < 0)
        return 0;
    Win32FolderLocks::release(m_fd);
    const int rc = ::_close(m_fd);
    m_fd = -1;
    return rc == 0 ? 0 : EBADF;
}

int FileDescriptor::writeAll(const char *data, qsizetype size) const
{
    const HANDLE file = Win32Handle::of(m_fd);
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(file, data, DWORD(std::min(size, largestPiece)), &written, nullptr))
            return Win32Errors::last();
        data += written;
        size -= written;
    }
    return 0;
}

int FileDescriptor::writeAllAt(const char *data, qsizetype size, qint64 at) const
{
    const HANDLE file = Win32Handle::of(m_fd);
    const KeptPosition kept(file);
    while (size > 0) {
        OVERLAPPED position = kv::at(quint64(at));
        DWORD written = 0;
        if (!::WriteFile(file, data, DWORD(std::min(size, largestPiece)), &written, &position))
            return Win32Errors::last();
        data += written;
        size -= written;
        at += written;
    }
    return 0;
}

int FileDescriptor::read(char *into, qsizetype size, qsizetype &got) const
{
    got = 0;
    DWORD n = 0;
    if (!::ReadFile(Win32Handle::of(m_fd), into, DWORD(std::min(size, largestPiece)), &n, nullptr)) {
        const DWORD code = ::GetLastError();
        return code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE ? 0 : Win32Errors::fromWindows(code);
    }
    got = qsizetype(n);
    return 0;
}

int FileDescriptor::readAt(char *into, qsizetype size, qint64 at, qsizetype &got) const
{
    got = 0;
    const HANDLE file = Win32Handle::of(m_fd);
    const KeptPosition kept(file);
    OVERLAPPED position = kv::at(quint64(at));
    DWORD n = 0;
    if (!::ReadFile(file, into, DWORD(std::min(size, largestPiece)), &n, &position)) {
        const DWORD code = ::GetLastError();
        return code == ERROR_HANDLE_EOF ? 0 : Win32Errors::fromWindows(code);
    }
    got = qsizetype(n);
    return 0;
}

int FileDescriptor::status(FileIdentity &info) const
{
    const HANDLE file = Win32Handle::of(m_fd);
    if (file == INVALID_HANDLE_VALUE)
        return EBADF;
    return Win32Identity::of(file, info);
}

int FileDescriptor::tryLock() const
{
    const HANDLE file = Win32Handle::of(m_fd);
    if (file == INVALID_HANDLE_VALUE)
        return EBADF;
    FileIdentity identity;
    if (const int err = Win32Identity::of(file, identity))
        return err;
    if (identity.isFolder())
        return Win32FolderLocks::tryLock(m_fd, identity);
    OVERLAPPED position = kv::at(lockedByte);
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &position))
        return 0;
    const DWORD code = ::GetLastError();
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EWOULDBLOCK : Win32Errors::fromWindows(code);
}

// Windows flushes a file only through a handle that may write it, where Linux flushes through
// any; a file opened for reading, such as a staged picture that takes a further name, is
// flushed through a writing opening of its own.
int FileDescriptor::sync() const
{
    const HANDLE file = Win32Handle::of(m_fd);
    if (::FlushFileBuffers(file))
        return 0;
    if (::GetLastError() != ERROR_ACCESS_DENIED)
        return Win32Errors::last();
    const HANDLE writer = ::ReOpenFile(file, FILE_GENERIC_WRITE, shareAll, 0);
    if (writer == INVALID_HANDLE_VALUE)
        return Win32Errors::last();
    const bool flushed = ::FlushFileBuffers(writer);
    const int err = flushed ? 0 : Win32Errors::last();
    ::CloseHandle(writer);
    return err;
}

// Windows has no call that starts writing a range to disk without waiting for it; sync() does
// all the work.
void FileDescriptor::startWriteBack(qint64, qint64) const {}

int FileDescriptor::truncate(qint64 size) const
{
    FILE_END_OF_FILE_INFO end {};
    end.EndOfFile.QuadPart = size;
    return ::SetFileInformationByHandle(Win32Handle::of(m_fd), FileEndOfFileInfo, &end, sizeof end)
               ? 0
               : Win32Errors::last();
}

} // namespace kv
