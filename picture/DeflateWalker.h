#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// Finds where the blocks of a raw DEFLATE stream lie without producing its data: what is needed
// to let another stream follow one that libdeflate made whole, since libdeflate has no way of
// leaving a stream open. Only the Huffman codes are read, which costs far less than inflating.
class DeflateWalker {
public:
    struct Layout {
        // Bit positions from the start of the data, least significant bit of a byte first.
        std::size_t lastBlockBit = 0;
        std::size_t endBit = 0;
    };

    // Throws Failure when the data is no whole DEFLATE stream.
    static Layout walk(const std::uint8_t *data, std::size_t size);
};

} // namespace kv
