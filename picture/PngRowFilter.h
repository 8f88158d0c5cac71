#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// The five PNG filters over one row of bytes. A row's bytes become their differences from the
// pixel to the left, the one above or a guess from both, which deflate then finds far more
// repetitions in.
class PngRowFilter {
public:
    enum Type : std::uint8_t { None, Sub, Up, Average, Paeth };
    static constexpr int typeCount = 5;

    // above: the row before, all zeros for the first row of the picture; bpp: bytes per pixel.
    static void apply(Type type, const std::uint8_t *row, const std::uint8_t *above,
                      std::size_t length, std::size_t bpp, std::uint8_t *out);
};

} // namespace kv
