#include "base/SystemError.h"

#include <cstring>
#include <windows.h>

namespace kv::SystemError {

// The C library of Windows describes only its own few errno values; every other description
// is the system's, in the user's language, as other programs show it.
QString description(int err)
{
    if (const int code = windowsCode(err)) {
        wchar_t *text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            DWORD(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
        if (length > 0 && text) {
            QString described = QString::fromWCharArray(text, int(length));
            ::LocalFree(text);
            return described;
        }
        if (isWindowsCode(err))
            return QStringLiteral("System error %1").arg(code);
    }
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace kv::SystemError
