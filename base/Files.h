#pragma once

#include "base/FileIdentity.h"

namespace kv {

class FileDescriptor;

// The steps on files that need no open file. Each returns the system's error number of its
// failure, or 0. Those given an open folder name the file by its bare name (native bytes) within
// it and never follow a link at that name; those given a path follow links as the system does.
namespace Files {

// What is at `name` itself, a link included.
int identityAt(int folder, const char *name, FileIdentity &into);
// The file `path` (native bytes) leads to, through links.
int identityOf(const char *path, FileIdentity &into);

int remove(int folder, const char *name);
// Renames `from` to `to`, replacing what has that name (FileSystemCalls has the rename that
// refuses to).
int rename(int folder, const char *from, const char *to);
// A new folder `name`, open to this user only; EEXIST when the name is taken.
int makeFolder(int folder, const char *name);
// Makes the folder's names durable: a rename within it is on disk once this returns.
int syncFolder(int folder);

// Gives the open file the owner (where the program may give it) and the permission bits of
// `like`. A file system that keeps no bits is no failure.
int takeAttributes(const FileDescriptor &file, const FileIdentity &like);

// Whether files may be created in the folder at `path`, by this user.
int mayCreateIn(const char *path);
// Makes the folder at `path` the working folder.
int enterFolder(const char *path);

} // namespace Files
} // namespace kv
