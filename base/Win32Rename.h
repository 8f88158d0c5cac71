#pragma once

#include <windows.h>

namespace kv::Win32Rename {

// Only for the Win32… implementations of base/. Renames the open `file` (opened with DELETE) to
// `name` in the open folder `folder`, replacing what has that name only with `replace`: EEXIST
// where it is taken otherwise. Where the system has them, the names change as on Linux even
// while the files are open elsewhere (POSIX semantics, Windows 10 1709 and later on NTFS);
// elsewhere a replaced file that is still open fails with EACCES.
int rename(HANDLE file, int folder, const wchar_t *name, bool replace);

// Gives the open `file` the further name `name` in `folder`; never replaces.
int link(HANDLE file, int folder, const wchar_t *name);

// Removes the name of the open `file` (opened with DELETE). A file still open elsewhere keeps
// its name until its last opening closes where the system lacks POSIX semantics.
int remove(HANDLE file);

} // namespace kv::Win32Rename
