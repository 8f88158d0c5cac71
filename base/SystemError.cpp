#include "base/SystemError.h"

#include <cerrno>

namespace kv::SystemError {

// Windows' numbers (winerror.h) are written out: this file is portable, and the table is what
// Win32SystemError and InOutError read on Windows.
int windowsCode(int err)
{
    if (isWindowsCode(err))
        return err - windowsBase;
    switch (err) {
    case ENOENT: return 2;        // ERROR_FILE_NOT_FOUND
    case EMFILE:
    case ENFILE: return 4;        // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM: return 5;         // ERROR_ACCESS_DENIED
    case EBADF: return 6;         // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;        // ERROR_NOT_ENOUGH_MEMORY
    case EXDEV: return 17;        // ERROR_NOT_SAME_DEVICE
    case EROFS: return 19;        // ERROR_WRITE_PROTECT
    case EWOULDBLOCK: return 33;  // ERROR_LOCK_VIOLATION
    case EOPNOTSUPP: return 50;   // ERROR_NOT_SUPPORTED
    case EEXIST: return 80;       // ERROR_FILE_EXISTS
    case EINVAL: return 87;       // ERROR_INVALID_PARAMETER
    case ENOSPC: return 112;      // ERROR_DISK_FULL
    case ENOSYS: return 120;      // ERROR_CALL_NOT_IMPLEMENTED
    case ENOTEMPTY: return 145;   // ERROR_DIR_NOT_EMPTY
    case EBUSY: return 170;       // ERROR_BUSY
    case ENAMETOOLONG: return 206; // ERROR_FILENAME_EXCED_RANGE
    case EFBIG: return 223;       // ERROR_FILE_TOO_LARGE
    case ENOTDIR: return 267;     // ERROR_DIRECTORY
    case EIO: return 1117;        // ERROR_IO_DEVICE
    case EMLINK: return 1142;     // ERROR_TOO_MANY_LINKS
    case ELOOP: return 1921;      // ERROR_CANT_RESOLVE_FILENAME
    default: return 0;
    }
}

} // namespace kv::SystemError
