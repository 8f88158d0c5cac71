/*
 * Walks through the chunks of a PNG held in memory and throws the same PictureError at the first
 * thing that does not fit. The walk checks each chunk's bounds and checksum and the order of the
 * chunks, and gathers the IDAT contents into one zlib stream. After IEND that stream is inflated
 * into a buffer of exactly the size the header implies, and the filter byte of each row is looked
 * at. The header has to be read first, because the palette rule, the buffer size and the row
 * layout all depend on it.
 */
#include "picture/PngCheck.h"

#include "base/Failure.h"
#include "picture/PictureLimits.h"

#include <libdeflate.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace kv::PngCheck {

namespace {

[[noreturn]] void refuse()
{
    throw PictureError(QStringLiteral("Picture too large"));
}

std::uint32_t bigEndian(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

bool isType(const unsigned char *type, const char *name)
{
    return std::memcmp(type, name, 4) == 0;
}

bool isLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;

    int bitsPerPixel() const
    {
        // Samples per pixel, indexed by colour type; 1 and 5 do not exist. The type must have
        // passed validDepth first, as a larger one would index past the end.
        static constexpr std::array<int, 7> channels = {1, 0, 3, 1, 2, 0, 4};
        return channels[std::size_t(colourType)] * bitDepth;
    }
};

// The depths each colour type allows.
bool validDepth(int colourType, int bitDepth)
{
    switch (colourType) {
    case 0:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

Header readHeader(const unsigned char *data, std::uint32_t length)
{
    // Must come before the fields are read, as they take up exactly these 13 bytes.
    if (length != 13)
        refuse();
    Header h;
    h.width = bigEndian(data);
    h.height = bigEndian(data + 4);
    h.bitDepth = data[8];
    h.colourType = data[9];
    // The last three bytes are the compression method, the filter method and the interlace method;
    // only the last may be other than 0.
    if (h.width == 0 || h.height == 0 || h.width > 0x7fffffffU || h.height > 0x7fffffffU
        || !validDepth(h.colourType, h.bitDepth) || data[10] != 0 || data[11] != 0 || data[12] > 1)
        refuse();
    h.interlaced = data[12] == 1;
    // The caps' own message names the size, so it is exchanged for the one message this check
    // gives.
    try {
        PictureLimits::check(h.width, h.height, PictureLimits::maxWholePixels);
    } catch (const std::exception &) {
        refuse();
    }
    return h;
}

// The rows of the picture as the image data holds them: one per row, or the rows of each of
// the seven interlace passes; a pass with no columns has no rows at all.
struct Pass {
    std::uint64_t width;
    std::uint64_t height;
};

std::array<Pass, 7> passesOf(const Header &h)
{
    std::array<Pass, 7> passes{};
    if (!h.interlaced) {
        passes[0] = {h.width, h.height};
        return passes;
    }
    static constexpr int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
        // Counts the columns from x0 on in steps of dx, rounded up. The second pass (x0 4, dx 8)
        // of a picture 5 wide has (5 + 7 - 4) / 8 = 1 column; at width 4 it is 7 / 8 = 0 and the
        // pass is empty.
        const std::uint64_t w = (std::uint64_t(h.width) + dx[p] - 1 - x0[p]) / dx[p];
        const std::uint64_t rows = (std::uint64_t(h.height) + dy[p] - 1 - y0[p]) / dy[p];
        passes[std::size_t(p)] = w == 0 ? Pass{0, 0} : Pass{w, rows};
    }
    return passes;
}

std::uint64_t rowBytes(const Header &h, std::uint64_t width)
{
    // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    return (width * std::uint64_t(h.bitsPerPixel()) + 7) / 8;
}

std::uint64_t imageDataBytes(const Header &h)
{
    // Each row adds one byte for its filter type: a plain RGB picture of 3 x 2 at 8 bits takes 2 *
    // (1 + 9) = 20 bytes.
    std::uint64_t total = 0;
    for (const Pass &pass : passesOf(h))
        total += pass.height * (1 + rowBytes(h, pass.width));
    return total;
}

// Every row begins with one of the five filter types.
bool filtersKnown(const Header &h, const unsigned char *data)
{
    for (const Pass &pass : passesOf(h)) {
        // data must hold all of imageDataBytes(h), since the steps from row to row rest on the
        // header alone.
        const std::uint64_t stride = 1 + rowBytes(h, pass.width);
        for (std::uint64_t y = 0; y < pass.height; ++y, data += stride) {
            if (*data > 4)
                return false;
        }
    }
    return true;
}

struct Decompressor {
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
};

void inflateWhole(const Header &h, const QByteArray &compressed)
{
    // The caps applied in readHeader keep this allocation within bounds, whatever size the file
    // announces.
    const std::uint64_t expected = imageDataBytes(h);
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[expected]);
    Decompressor inflater;
    if (!out || !inflater.d)
        refuse();
    std::size_t got = 0;
    // The Adler-32 of the data is checked too; a stream that ends early or would give more
    // than the rows hold is refused.
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        inflater.d, compressed.constData(), std::size_t(compressed.size()), out.get(), expected, nullptr, &got);
    // As the call is given a place for the length, output that is too short still counts as
    // success there; only the comparison with expected catches it. The filter bytes are read last,
    // when the buffer is known to be full.
    if (result != LIBDEFLATE_SUCCESS || got != expected || !filtersKnown(h, out.get()))
        refuse();
}

} // namespace

void check(const QByteArray &png)
{
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto *bytes = reinterpret_cast<const unsigned char *>(png.constData());
    const std::size_t size = std::size_t(png.size());
    if (size < sizeof signature || std::memcmp(bytes, signature, sizeof signature) != 0)
        refuse();

    Header header;
    bool seenHeader = false, seenPalette = false, seenData = false, dataEnded = false;
    QByteArray compressed;
    std::size_t at = sizeof signature;
    for (;;) {
        // A chunk has at least 12 bytes: length, type and checksum. at never passes size, so the
        // subtraction cannot wrap.
        if (size - at < 12)
            refuse();
        const std::uint32_t length = bigEndian(bytes + at);
        const unsigned char *type = bytes + at + 4;
        // Compared with what is left rather than added to at, so that a huge length cannot
        // overflow; the test above makes taking off 12 possible.
        if (length > 0x7fffffffU || size - at - 12 < length)
            refuse();
        const unsigned char *data = type + 4;
        if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3]))
            refuse();
        // The checksum covers the type and the data, but not the length field.
        const std::uint32_t crc = std::uint32_t(libdeflate_crc32(0, type, length + 4));
        if (crc != bigEndian(data + length))
            refuse();
        // Moved on before the chunk is handled, so that each continue below goes to the next one.
        at += 12 + std::size_t(length);

        const bool first = !seenHeader;
        if (isType(type, "IHDR")) {
            if (!first)
                refuse();
            header = readHeader(data, length);
            seenHeader = true;
            continue;
        }
        if (first)
            refuse();
        if (isType(type, "IDAT")) {
            // IDAT chunks must follow one another without a gap, and a picture with a palette
            // needs it before them.
            if (dataEnded || (header.colourType == 3 && !seenPalette))
                refuse();
            if (!seenData)
                compressed.reserve(qsizetype(size - at));
            compressed.append(reinterpret_cast<const char *>(data), qsizetype(length));
            seenData = true;
            continue;
        }
        // Any other chunk after the first IDAT closes the run of image data; seenData never goes
        // back, so this stays true.
        dataEnded = seenData;
        // Ends the walk; bytes after IEND are not looked at.
        if (isType(type, "IEND"))
            break;
        // One palette at most, before the image data, of 1 to 256 entries of three bytes each.
        if (isType(type, "PLTE")) {
            if (seenPalette || seenData || length == 0 || length % 3 != 0 || length / 3 > 256)
                refuse();
            seenPalette = true;
            continue;
        }
        // A critical chunk that is not known cannot be read past.
        if (!(type[0] & 0x20))
            refuse();
    }
    if (!seenData)
        refuse();
    inflateWhole(header, compressed);
}

} // namespace kv::PngCheck
