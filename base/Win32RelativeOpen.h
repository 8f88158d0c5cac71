#pragma once

#include <string>
#include <windows.h>

namespace kv::Win32RelativeOpen {

// Only for the Win32… implementations of base/: the openat() of Windows. Opens `name` within
// the open folder `folder` (a descriptor) with NtCreateFile relative to the folder's handle,
// sharing reading, writing and removal with every other opening, so that the program's own
// renames and removals of open files work as on Linux. "." is the folder itself.
//
// A name is one name of that folder: a separator (`\` or `/`), "..", or a colon (which names a
// stream of another file) is refused with EINVAL, and the system never follows a link at the
// name. With `refuseLinks`, a symbolic link or junction there fails with ELOOP, as O_NOFOLLOW
// does; other reparse points (a cloud file's placeholder) are files to the user and are opened
// as such. Without it the handle is the link itself.
//
// `options` are NtCreateFile's (FILE_DIRECTORY_FILE…), `disposition` FILE_OPEN, FILE_CREATE or
// FILE_OPEN_IF. Returns the program's error number, or 0 with `into` set.
int open(int folder, const char *name, ACCESS_MASK access, ULONG disposition, ULONG options, bool refuseLinks,
         HANDLE &into);

// Whether the open file is a symbolic link or a junction: a reparse point that names another file.
bool isLink(HANDLE file);

// `name` as the UTF-16 name of a file of a folder, or an empty string when it is no bare name.
std::wstring bareName(const char *name);

} // namespace kv::Win32RelativeOpen
