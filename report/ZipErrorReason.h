#pragma once

#include <QString>

#include <zip.h>

namespace kv {

// What went wrong in libzip, in the tester's words: libzip's own texts are English. A failure
// of the system is told by its error number; libzip's own failures by their kind.
namespace ZipErrorReason {

QString of(const zip_error_t &error);

} // namespace ZipErrorReason
} // namespace kv
