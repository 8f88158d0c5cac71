#pragma once

#include <sys/types.h>

namespace kv {

class FileDescriptor;

// The file-system calls that not every file system has: hard links, renames that refuse to
// replace, files without a name (O_TMPFILE) and permission bits. exFAT and FAT through FUSE and
// SMB mounts lack some of them; NewFile falls back where one is missing. Each call returns the
// errno of its failure, or 0.
namespace FileSystemCalls {

enum class Call { Link, RenameNoReplace, OpenUnnamed, ChangeMode };

// Makes every later `call` fail with `err` without asking the system, as on a file system that
// lacks it; 0 asks the system again. For tests of the fallbacks on any machine.
void refuse(Call call, int err);

// linkat(2): `from` in `fromFolder` gets the further name `to` in `toFolder`.
int link(int fromFolder, const char *from, int toFolder, const char *to, int flags);
// renameat2(2) with RENAME_NOREPLACE within `folder`.
int renameNoReplace(int folder, const char *from, const char *to);
// A new file without a name in `folder`, open for reading and writing.
int openUnnamed(int folder, FileDescriptor &into, mode_t mode);
// fchmod(2).
int changeMode(int fd, mode_t mode);
// changeMode(), where a file system that keeps no permission bits (ENOSYS, EPERM, EOPNOTSUPP:
// FAT through FUSE, some SMB mounts) is no failure: its files get the bits the mount gives.
int changeModeWherePossible(int fd, mode_t mode);

} // namespace FileSystemCalls
} // namespace kv
