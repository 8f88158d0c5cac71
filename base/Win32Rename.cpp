#include "base/Win32Rename.h"

#include "base/SystemError.h"
#include "base/Win32Errors.h"
#include "base/Win32Handle.h"
#include "base/Win32RelativeOpen.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <vector>
#include <winternl.h>

namespace kv::Win32Rename {

namespace {

// The information classes and flags of Windows 10's renames and removals (ntifs.h); the classes
// lie past the end of winternl.h's enumeration.
const auto renameInformationEx = std::bit_cast<FILE_INFORMATION_CLASS>(65);
const auto dispositionInformationEx = std::bit_cast<FILE_INFORMATION_CLASS>(64);
constexpr ULONG renameReplaceIfExists = 0x1;
constexpr ULONG renamePosixSemantics = 0x2;
constexpr ULONG renameIgnoreReadOnly = 0x40;
constexpr ULONG dispositionDelete = 0x1;
constexpr ULONG dispositionPosixSemantics = 0x2;
constexpr ULONG dispositionIgnoreReadOnly = 0x10;

// FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION, whose first member is a BOOLEAN in the
// old classes and a ULONG of flags in the Ex ones.
struct NameInformation {
    union {
        BOOLEAN replaceIfExists;
        ULONG flags;
    };
    HANDLE rootDirectory;
    ULONG fileNameLength;
    WCHAR fileName[1];
};

std::vector<char> nameInformation(int folder, const wchar_t *name, ULONG flags)
{
    const std::size_t bytes = std::wcslen(name) * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(NameInformation) + bytes, 0);
    auto *info = reinterpret_cast<NameInformation *>(buffer.data());
    info->flags = flags;
    info->rootDirectory = Win32Handle::of(folder);
    info->fileNameLength = ULONG(bytes);
    std::memcpy(info->fileName, name, bytes);
    return buffer;
}

NTSTATUS setInformation(HANDLE file, std::vector<char> &buffer, FILE_INFORMATION_CLASS kind)
{
    IO_STATUS_BLOCK io {};
    return ::NtSetInformationFile(file, &io, buffer.data(), ULONG(buffer.size()), kind);
}

// What a system or file system without the Ex classes answers (Windows before 10 1709, FAT,
// network shares, wine).
bool lacksExClass(int err)
{
    return err == EOPNOTSUPP || err == EINVAL || err == ENOSYS;
}

// Windows refuses to replace a file another program holds without sharing its removal with
// "access denied"; the tester is told what it is, a file another program holds.
int heldElsewhere(int folder, const wchar_t *name, int err)
{
    if (err != EACCES)
        return err;
    HANDLE probe = INVALID_HANDLE_VALUE;
    const int probed = Win32RelativeOpen::open(folder, QString::fromWCharArray(name).toUtf8().constData(),
                                               DELETE, FILE_OPEN, 0, false, probe);
    if (probed == 0)
        ::CloseHandle(probe);
    return probed == SystemError::fromWindowsCode(ERROR_SHARING_VIOLATION) ? probed : err;
}

int renameOnce(HANDLE file, int folder, const wchar_t *name, bool replace)
{
    auto ex = nameInformation(folder, name,
                              renamePosixSemantics | (replace ? renameReplaceIfExists | renameIgnoreReadOnly : 0));
    int err = Win32Errors::fromStatus(setInformation(file, ex, renameInformationEx));
    if (lacksExClass(err)) {
        auto plain = nameInformation(folder, name, 0);
        reinterpret_cast<NameInformation *>(plain.data())->replaceIfExists = replace ? TRUE : FALSE;
        err = Win32Errors::fromStatus(setInformation(file, plain, FileRenameInformation));
    }
    return err;
}

// Without the POSIX rename (FAT, network shares, wine) Windows refuses to replace a file that
// anything has open, even a reader that shares its removal: the program's own read of a draft,
// a virus scanner's or an indexer's look. Such openings are brief; the replacement waits about
// half a second for them before it tells the failure.
constexpr DWORD firstWait = 2;
constexpr DWORD lastWait = 256;

} // namespace

int rename(HANDLE file, int folder, const wchar_t *name, bool replace)
{
    int err = renameOnce(file, folder, name, replace);
    for (DWORD wait = firstWait; replace && err == EACCES && wait <= lastWait; wait *= 2) {
        ::Sleep(wait);
        err = renameOnce(file, folder, name, replace);
    }
    return replace ? heldElsewhere(folder, name, err) : err;
}

int link(HANDLE file, int folder, const wchar_t *name)
{
    auto plain = nameInformation(folder, name, 0);
    return Win32Errors::fromStatus(setInformation(file, plain, FileLinkInformation));
}

int remove(HANDLE file)
{
    IO_STATUS_BLOCK io {};
    ULONG flags = dispositionDelete | dispositionPosixSemantics | dispositionIgnoreReadOnly;
    const int err = Win32Errors::fromStatus(::NtSetInformationFile(file, &io, &flags, sizeof flags,
                                                                   dispositionInformationEx));
    if (!lacksExClass(err))
        return err;
    FILE_DISPOSITION_INFORMATION plain {TRUE};
    return Win32Errors::fromStatus(::NtSetInformationFile(file, &io, &plain, sizeof plain, FileDispositionInformation));
}

} // namespace kv::Win32Rename
