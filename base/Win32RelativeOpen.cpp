#include "base/Win32RelativeOpen.h"

#include "base/Win32Errors.h"
#include "base/Win32Handle.h"

#include <cerrno>
#include <cstring>
#include <winternl.h>

namespace kv::Win32RelativeOpen {

namespace {

constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest name of a file in a folder on every Windows file system, in UTF-16 units.
constexpr std::size_t longestName = 255;

NTSTATUS create(HANDLE root, const std::wstring &name, ACCESS_MASK access, ULONG disposition, ULONG options,
                HANDLE &into)
{
    UNICODE_STRING objectName;
    objectName.Buffer = const_cast<wchar_t *>(name.c_str());
    objectName.Length = USHORT(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io {};
    into = INVALID_HANDLE_VALUE;
    const NTSTATUS status = ::NtCreateFile(&into, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                           FILE_ATTRIBUTE_NORMAL, shareAll, disposition,
                                           options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0)
        into = INVALID_HANDLE_VALUE;
    return status;
}

bool sameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first {};
    BY_HANDLE_FILE_INFORMATION second {};
    return ::GetFileInformationByHandle(a, &first) && ::GetFileInformationByHandle(b, &second)
           && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
           && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

} // namespace

std::wstring bareName(const char *name)
{
    if (!name || !*name || std::strcmp(name, "..") == 0 || std::strpbrk(name, "\\/:"))
        return {};
    return Win32Handle::wide(name);
}

bool isLink(HANDLE file)
{
    FILE_ATTRIBUTE_TAG_INFO tag {};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

int open(int folder, const char *name, ACCESS_MASK access, ULONG disposition, ULONG options, bool refuseLinks,
         HANDLE &into)
{
    into = INVALID_HANDLE_VALUE;
    const HANDLE root = Win32Handle::of(folder);
    if (root == INVALID_HANDLE_VALUE)
        return EBADF;
    // An empty name relative to a folder opens the folder itself.
    const std::wstring wanted = std::strcmp(name, ".") == 0 ? std::wstring() : bareName(name);
    if (wanted.empty() && std::strcmp(name, ".") != 0)
        return EINVAL;
    // Such a name can never be a file's: the file systems and wine refuse it in ways of their
    // own (an invalid name, a file not found), Linux with ENAMETOOLONG.
    if (wanted.size() > longestName)
        return ENAMETOOLONG;
    // A removed folder lives on while it is held, and a file made in it would vanish with it;
    // Linux refuses that with ENOENT.
    if (disposition != FILE_OPEN) {
        FILE_STANDARD_INFO standard {};
        if (::GetFileInformationByHandleEx(root, FileStandardInfo, &standard, sizeof standard) && standard.DeletePending)
            return ENOENT;
    }
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (const NTSTATUS status = create(root, wanted, access, disposition, options | FILE_OPEN_REPARSE_POINT, opened);
        status < 0)
        return Win32Errors::fromStatus(status);
    if (refuseLinks) {
        FILE_ATTRIBUTE_TAG_INFO tag {};
        if (::GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag)
            && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (IsReparseTagNameSurrogate(tag.ReparseTag)) {
                ::CloseHandle(opened);
                return ELOOP;
            }
            // The file's own filter has to see this opening. The first opening stays until the
            // second is known to be the same file, so that no link put there meanwhile is followed.
            HANDLE through = INVALID_HANDLE_VALUE;
            const NTSTATUS status = create(root, wanted, access, FILE_OPEN, options, through);
            const bool same = status >= 0 && sameFile(opened, through);
            ::CloseHandle(opened);
            if (status < 0)
                return Win32Errors::fromStatus(status);
            if (!same) {
                ::CloseHandle(through);
                return ELOOP;
            }
            opened = through;
        }
    }
    into = opened;
    return 0;
}

} // namespace kv::Win32RelativeOpen
