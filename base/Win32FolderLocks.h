#pragma once

#include "base/FileIdentity.h"

namespace kv::Win32FolderLocks {

// Only for the Win32… implementations of base/. Windows locks byte ranges of files, never a
// folder, so a folder's lock is a named kernel object of this session, named after the folder's
// volume and index number: it exists while one opening holds it, and the system removes it with
// the last handle, also when the program is killed. It binds the programs of one machine and
// session only; on a network share the programs of other machines do not see it.
//
// Takes the lock for the descriptor `fd` of the folder `folder`: 0, or EWOULDBLOCK while any
// opening (of this program too) holds it.
int tryLock(int fd, const FileIdentity &folder);
// Gives up the lock of `fd`, if it holds one; called as the descriptor is closed.
void release(int fd);

} // namespace kv::Win32FolderLocks
