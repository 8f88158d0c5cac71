#include "base/OpenFiles.h"

#include <cerrno>

namespace kv::OpenFiles {

namespace {

// The C library's table of descriptors (msvcrt.dll) has this many places, and no call widens it.
constexpr std::uint64_t descriptorPlaces = 2048;

} // namespace

// Windows has no per-process limit on handles to raise; what bounds the program is the table above.
int allowAtLeast(std::uint64_t count)
{
    return count <= descriptorPlaces ? 0 : EMFILE;
}

} // namespace kv::OpenFiles
