#include "picture/DeflatePiece.h"

#include "base/Failure.h"
#include "picture/DeflateWalker.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace kv {

namespace {

[[noreturn]] void tooLarge()
{
    throw Failure(QStringLiteral("Cannot write the picture as PNG. Out of memory."));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

} // namespace

std::vector<std::uint8_t> DeflatePiece::compress(const std::uint8_t *data, std::size_t size,
                                                 int level, bool last)
{
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level));
    if (!compressor)
        tooLarge();
    return compress(compressor.get(), data, size, last);
}

std::vector<std::uint8_t> DeflatePiece::compress(void *compressor, const std::uint8_t *data,
                                                 std::size_t size, bool last)
{
    auto *c = static_cast<libdeflate_compressor *>(compressor);
    std::vector<std::uint8_t> out;
    try {
        // Room for the empty stored block that a piece other than the last ends with.
        out.resize(libdeflate_deflate_compress_bound(c, size) + 5);
    } catch (const std::bad_alloc &) {
        tooLarge();
    }
    std::size_t length = libdeflate_deflate_compress(c, data, size, out.data(), out.size() - 5);
    if (length == 0)
        tooLarge();
    if (!last) {
        const DeflateWalker::Layout layout = DeflateWalker::walk(out.data(), length);
        out[layout.lastBlockBit / 8] &= std::uint8_t(~(1u << (layout.lastBlockBit % 8)));
        length = (layout.endBit + 7) / 8;
        const unsigned used = unsigned(layout.endBit % 8);
        if (used != 0)
            out[length - 1] &= std::uint8_t((1u << used) - 1);
        // Zero bits after the last code are the next block's header: not the last, stored.
        // When they are too few for the three header bits, a zero byte completes it.
        const unsigned spare = used == 0 ? 0 : 8 - used;
        if (spare < 3)
            out[length++] = 0;
        out[length++] = 0x00;
        out[length++] = 0x00;
        out[length++] = 0xff;
        out[length++] = 0xff;
    }
    out.resize(length);
    return out;
}

} // namespace kv
