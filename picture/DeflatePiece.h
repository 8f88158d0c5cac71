#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

// One piece of a DEFLATE stream that is compressed apart from the others, so that the pieces
// of a large picture can be compressed at once, each on its own thread, and then simply put
// one after the other: every piece but the last ends on a byte with an empty stored block
// instead of ending the stream, as a sync flush of zlib does. Each piece starts afresh, without
// the data of the one before it, which costs little on pieces of many rows.
class DeflatePiece {
public:
    // libdeflate's level. Throws Failure when memory runs short.
    static std::vector<std::uint8_t> compress(const std::uint8_t *data, std::size_t size,
                                              int level, bool last);
    // The same with a compressor of the caller's (a struct libdeflate_compressor).
    static std::vector<std::uint8_t> compress(void *compressor, const std::uint8_t *data,
                                              std::size_t size, bool last);
};

} // namespace kv
