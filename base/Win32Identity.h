#pragma once

#include "base/FileIdentity.h"

#include <windows.h>

namespace kv::Win32Identity {

// Only for the Win32… implementations of base/. What the open `file` is: the volume's serial
// number as the device, the file index as the index number, the last write as the last change
// (seconds and nanoseconds since 1970, to 100 ns), a symbolic link or junction as a link. Links
// are the file's names, 0 once it has been removed while open. Windows has no permission bits
// and no numeric owner: they are 0.
int of(HANDLE file, FileIdentity &into);

} // namespace kv::Win32Identity
