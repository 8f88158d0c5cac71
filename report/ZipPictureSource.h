#pragma once

#include "base/FileIdentity.h"

#include <zip.h>

namespace kv {

class FileDescriptor;

// A libzip source that reads a picture from the file the program opened and checked, piece by
// piece while the archive is written. libzip's own file source opens the path again, which by
// then may name another file or a link to one; this one never names the file at all.
namespace ZipPictureSource {

// A new source over the open regular file `file`, read from its start by position; `status` is
// what the file was when it was checked, for the entry's size and time. The file stays owned by
// the caller and must stay open until the archive is closed or discarded. A failed read sets
// `*readError` to its error number, so that the caller can name the picture; `readError` must
// live as long as the file. Null with `error` set on failure.
zip_source_t *create(const FileDescriptor &file, const FileIdentity &status, int *readError, zip_error_t *error);

} // namespace ZipPictureSource
} // namespace kv
