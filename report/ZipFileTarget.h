#pragma once

#include <zip.h>

namespace kv {

class FileDescriptor;

// A libzip source that writes the archive into an open, empty file: one the program creates
// without a name, so that the archive takes its name only when it is whole. libzip's own file
// target writes to a temporary of its own and renames it over the path, which would replace a
// file of that name. The file stays open and owned by the caller; the source only writes to it.
namespace ZipFileTarget {

// A new source for zip_open_from_source() with ZIP_CREATE; null with `error` set on failure.
zip_source_t *create(const FileDescriptor &file, zip_error_t *error);

} // namespace ZipFileTarget
} // namespace kv
