#include "base/FileSystemCalls.h"

#include "base/FileDescriptor.h"
#include "base/Win32Handle.h"
#include "base/Win32RelativeOpen.h"
#include "base/Win32Rename.h"

#include <cerrno>
#include <windows.h>

namespace kv::FileSystemCalls {

int link(int folder, const char *from, const char *to)
{
    if (const int err = refusal(Call::Link))
        return err;
    const std::wstring name = Win32RelativeOpen::bareName(to);
    if (name.empty())
        return EINVAL;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (const int err = Win32RelativeOpen::open(folder, from, FILE_READ_ATTRIBUTES, FILE_OPEN,
                                                FILE_NON_DIRECTORY_FILE, false, file))
        return err;
    const int err = Win32Rename::link(file, folder, name.c_str());
    ::CloseHandle(file);
    return err;
}

// The link is made through the open file's handle, so it is the very file that is open,
// whatever became of its name. FAT and exFAT have no links (EOPNOTSUPP).
int linkOpenFile(const FileDescriptor &file, int folder, const char *name)
{
    if (const int err = refusal(Call::Link))
        return err;
    const std::wstring target = Win32RelativeOpen::bareName(name);
    if (target.empty())
        return EINVAL;
    return Win32Rename::link(Win32Handle::of(file.get()), folder, target.c_str());
}

int renameNoReplace(int folder, const char *from, const char *to)
{
    if (const int err = refusal(Call::RenameNoReplace))
        return err;
    const std::wstring target = Win32RelativeOpen::bareName(to);
    if (target.empty())
        return EINVAL;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (const int err = Win32RelativeOpen::open(folder, from, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, false, file))
        return err;
    const int err = Win32Rename::rename(file, folder, target.c_str(), false);
    ::CloseHandle(file);
    return err;
}

// Windows has no file without a name; NewFile takes a locked temporary instead.
int openUnnamed(int, FileDescriptor &, quint32)
{
    if (const int err = refusal(Call::OpenUnnamed))
        return err;
    return EOPNOTSUPP;
}

// Windows keeps no permission bits: a file's access comes from the access list of its folder.
int changeMode(int, quint32)
{
    if (const int err = refusal(Call::ChangeMode))
        return err;
    return EOPNOTSUPP;
}

int changeModeWherePossible(int fd, quint32 permissions)
{
    const int err = changeMode(fd, permissions);
    return err == ENOSYS || err == EPERM || err == EOPNOTSUPP ? 0 : err;
}

} // namespace kv::FileSystemCalls
