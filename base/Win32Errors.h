#pragma once

namespace kv::Win32Errors {

// Only for the Win32… implementations of base/. The program's error number for a number of
// GetLastError: the errno value portable code compares where there is one (ENOENT, EEXIST,
// ENOSPC…), else the Windows number itself as SystemError carries it.
int fromWindows(unsigned long code);
// The same for an NTSTATUS of the Nt… calls.
int fromStatus(long status);
// fromWindows(GetLastError()).
int last();

} // namespace kv::Win32Errors
