#pragma once

#include <QtGlobal>

namespace kv {

class FileDescriptor;

// The file-system calls that not every file system has: hard links, renames that refuse to
// replace, files without a name and permission bits. exFAT and FAT through FUSE and SMB mounts
// lack some of them; NewFile falls back where one is missing. Each call returns the system's
// error number of its failure, or 0.
namespace FileSystemCalls {

enum class Call { Link, RenameNoReplace, OpenUnnamed, ChangeMode };

// Makes every later `call` fail with `err` without asking the system, as on a file system that
// lacks it; 0 asks the system again. For tests of the fallbacks on any machine.
void refuse(Call call, int err);
// What refuse() set for `call`, or 0: each system's calls ask it first.
int refusal(Call call);

// `from` in `folder` gets the further name `to` there.
int link(int folder, const char *from, const char *to);
// The open file `file` gets the further name `name` in `folder`, whatever became of its own.
int linkOpenFile(const FileDescriptor &file, int folder, const char *name);
// Renames `from` to `to` within `folder`, failing with EEXIST where `to` is taken.
int renameNoReplace(int folder, const char *from, const char *to);
// A new file without a name in `folder`, open for reading and writing.
int openUnnamed(int folder, FileDescriptor &into, quint32 permissions);
// Sets the permission bits of the open file `fd`.
int changeMode(int fd, quint32 permissions);
// changeMode(), where a file system that keeps no permission bits (ENOSYS, EPERM, EOPNOTSUPP:
// FAT through FUSE, some SMB mounts) is no failure: its files get the bits the mount gives.
int changeModeWherePossible(int fd, quint32 permissions);

} // namespace FileSystemCalls
} // namespace kv
