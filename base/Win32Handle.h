#pragma once

#include <QString>

#include <io.h>
#include <string>
#include <windows.h>

namespace kv::Win32Handle {

// Only for the Win32… implementations of base/. The program's descriptors are the C library's,
// each over a handle of its own, so that the portable headers keep their `int`.

inline HANDLE of(int fd)
{
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// Gives `handle` a descriptor, which then owns it; the handle is closed when none is free.
inline int adopt(HANDLE handle, int &fd)
{
    fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd >= 0)
        return 0;
    ::CloseHandle(handle);
    return EMFILE;
}

// The program's native bytes for a name are UTF-8 on Windows; the system wants UTF-16.
inline std::wstring wide(const char *utf8)
{
    return QString::fromUtf8(utf8).toStdWString();
}

} // namespace kv::Win32Handle
