#pragma once

#include <QString>

namespace kv::SystemError {

// The program's error numbers are errno values. Windows' own numbers (GetLastError) that have no
// errno twin, such as 32 for a file another program holds, travel as windowsBase + the number, so
// that portable code still compares errno values and the texts still show the system's number.
inline constexpr int windowsBase = 0x10000;

constexpr bool isWindowsCode(int err) { return err >= windowsBase; }
constexpr int fromWindowsCode(unsigned long code) { return windowsBase + int(code & 0xffff); }

// The number Windows gives this error: its own for one that travels as above, that of the errno
// value's twin otherwise, or 0 where Windows has none.
int windowsCode(int err);

// The operating system's own description of an error number, untrimmed.
QString description(int err);

} // namespace kv::SystemError
