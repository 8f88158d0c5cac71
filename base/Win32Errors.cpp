/*
 * Translates Windows error numbers and NTSTATUS values into the errno values portable code
 * compares. fromStatus() settles a few statuses itself and sends the rest through their Windows
 * number to fromWindows(), where last() goes too. A number without an errno twin is carried on by
 * SystemError::fromWindowsCode(), so it is not lost.
 */
#include "base/Win32Errors.h"

#include "base/SystemError.h"

#include <cerrno>
#include <windows.h>
#include <winternl.h>

namespace kv::Win32Errors {

namespace {

// The statuses whose Windows numbers would lose what portable code asks about: a folder where
// a file was meant is "access denied" for Windows, EISDIR here.
constexpr NTSTATUS fileIsAFolder = NTSTATUS(0xC00000BAL);
constexpr NTSTATUS notAFolder = NTSTATUS(0xC0000103L);
constexpr NTSTATUS deletePending = NTSTATUS(0xC0000056L);
constexpr NTSTATUS nameCollision = NTSTATUS(0xC0000035L);
constexpr NTSTATUS invalidInfoClass = NTSTATUS(0xC0000003L);
constexpr NTSTATUS notImplemented = NTSTATUS(0xC0000002L);
constexpr NTSTATUS notSupported = NTSTATUS(0xC00000BBL);
constexpr NTSTATUS invalidDeviceRequest = NTSTATUS(0xC0000010L);

} // namespace

// Several numbers can share one errno value, so the way back through SystemError::windowsCode()
// may give a different one: ERROR_ALREADY_EXISTS, 183, becomes EEXIST and comes back as 80.
int fromWindows(unsigned long code)
{
    switch (code) {
    case ERROR_SUCCESS: return 0;
    // A missing file, folder, drive or share all count as a name that leads nowhere.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_CALL_NOT_IMPLEMENTED: return ENOSYS;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_BUSY: return EBUSY;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_TOO_MANY_LINKS: return EMLINK;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    // For example, 32 becomes 0x10000 + 32 = 65568, above the errno values, and windowsCode()
    // turns it back into 32.
    default: return SystemError::fromWindowsCode(code);
    }
}

// FileDescriptor::openAt() relies on the ENOENT given for a file being deleted: when creating a
// new file it turns that into EEXIST, because the name is still taken.
int fromStatus(long status)
{
    switch (NTSTATUS(status)) {
    case fileIsAFolder: return EISDIR;
    case notAFolder: return ENOTDIR;
    // A removed file keeps its name until its last opening closes; it is gone all the same.
    case deletePending: return ENOENT;
    case nameCollision: return EEXIST;
    // These four all say that the file system or system lacks the request, so a caller can test
    // for EOPNOTSUPP alone.
    case invalidInfoClass:
    case notImplemented:
    case notSupported:
    case invalidDeviceRequest: return EOPNOTSUPP;
    default: return fromWindows(::RtlNtStatusToDosError(NTSTATUS(status)));
    }
}

int last()
{
    // Call this directly after the failed call, since another Windows call in between may
    // overwrite the thread's last error.
    return fromWindows(::GetLastError());
}

} // namespace kv::Win32Errors
