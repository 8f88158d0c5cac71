#include "base/Files.h"

#include "base/FileDescriptor.h"
#include "base/FileSystemCalls.h"
#include "base/Win32Errors.h"
#include "base/Win32Handle.h"
#include "base/Win32Identity.h"
#include "base/Win32RelativeOpen.h"
#include "base/Win32Rename.h"

#include <cerrno>
#include <windows.h>
#include <winternl.h>

namespace kv::Files {

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle of the name itself, a link included, closed with the scope.
class NameHandle {
public:
    int open(int folder, const char *name, ACCESS_MASK access, ULONG options = 0)
    {
        return Win32RelativeOpen::open(folder, name, access | FILE_READ_ATTRIBUTES, FILE_OPEN, options, false,
                                       m_handle);
    }
    ~NameHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

} // namespace

int identityAt(int folder, const char *name, FileIdentity &into)
{
    NameHandle file;
    if (const int err = file.open(folder, name, 0))
        return err;
    return Win32Identity::of(file.get(), into);
}

int identityOf(const char *path, FileIdentity &into)
{
    const HANDLE file = ::CreateFileW(Win32Handle::wide(path).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Win32Errors::last();
    const int err = Win32Identity::of(file, into);
    ::CloseHandle(file);
    return err;
}

// As unlink(): a folder is refused with EISDIR.
int remove(int folder, const char *name)
{
    NameHandle file;
    if (const int err = file.open(folder, name, DELETE, FILE_NON_DIRECTORY_FILE))
        return err;
    return Win32Rename::remove(file.get());
}

int rename(int folder, const char *from, const char *to)
{
    const std::wstring target = Win32RelativeOpen::bareName(to);
    if (target.empty())
        return EINVAL;
    NameHandle file;
    if (const int err = file.open(folder, from, DELETE))
        return err;
    return Win32Rename::rename(file.get(), folder, target.c_str(), true);
}

// The new folder gets the access the folder it is in gives its new files: Windows has no mode
// bits, and a report folder's own access list decides who reads it.
int makeFolder(int folder, const char *name)
{
    HANDLE made = INVALID_HANDLE_VALUE;
    if (const int err = Win32RelativeOpen::open(folder, name, FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE,
                                                false, made))
        return err;
    ::CloseHandle(made);
    return 0;
}

// Windows has no flush of a folder (FlushFileBuffers refuses a folder's handle): its file
// systems keep a rename in their journal, and the new content is on disk because the file was
// flushed before its rename.
int syncFolder(int folder)
{
    return Win32Handle::of(folder) == INVALID_HANDLE_VALUE ? EBADF : 0;
}

int takeAttributes(const FileDescriptor &file, const FileIdentity &like)
{
    return FileSystemCalls::changeModeWherePossible(file.get(), like.permissions & 07777);
}

// Whether this user may add a file to the folder, as its access list says.
int mayCreateIn(const char *path)
{
    const HANDLE folder = ::CreateFileW(Win32Handle::wide(path).c_str(), FILE_ADD_FILE | FILE_READ_ATTRIBUTES,
                                        shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return Win32Errors::last();
    FileIdentity identity;
    int err = Win32Identity::of(folder, identity);
    if (err == 0 && !identity.isFolder())
        err = ENOTDIR;
    ::CloseHandle(folder);
    return err;
}

int enterFolder(const char *path)
{
    return ::SetCurrentDirectoryW(Win32Handle::wide(path).c_str()) ? 0 : Win32Errors::last();
}

} // namespace kv::Files
