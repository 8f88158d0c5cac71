#pragma once

#include <cstdint>

namespace kv {

// The number of files the program may have open at once. Most desktops start programs with a
// soft limit of 1024, far below the hard one, which a list of many bugs with clips can pass
// when all its pictures are held open while they are packed.
namespace OpenFiles {

// Raises the soft limit to at least `count`, as far as the hard limit allows; never lowers it.
// The errno of a failure, or 0.
int allowAtLeast(std::uint64_t count);

} // namespace OpenFiles
} // namespace kv
