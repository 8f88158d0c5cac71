/*
 * Walks through a DEFLATE stream without producing its output, to find the bit where the last
 * block's header starts and the bit just past its end, which DeflatePiece needs to join pieces.
 * walk() takes the blocks in order from one BitReader: a stored block is skipped by its stated
 * length, while a compressed one has its Huffman codes built and its symbols decoded up to the end
 * of the block, since only decoding tells where that is. Data found to break the format throws
 * Failure through damaged().
 */
#include "picture/DeflateWalker.h"

#include "base/Failure.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kv {

namespace {

[[noreturn]] void damaged()
{
    throw Failure(QStringLiteral("Cannot write the picture as PNG. The compressed data is damaged."));
}

// The next unread bit is the lowest of m_bits; m_count says how many bits count as loaded, and
// m_pos is the byte to load after them.
class BitReader {
public:
    BitReader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    // At least 56 bits are available afterwards; past the end they are zeros, which a
    // stream that is whole never reaches.
    void refill()
    {
        if (m_pos + 8 <= m_size) {
            std::uint64_t word;
            std::memcpy(&word, m_data + m_pos, 8);
            // The word may set bits above the new m_count. They are the stream's true next bits,
            // so the next refill ORs the same values over them. With m_count 10, m_pos moves 53 >>
            // 3 = 6 bytes and 10 | 56 gives 58, which is 10 + 48.
            m_bits |= word << m_count;
            m_pos += std::size_t(63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        // Fewer than eight bytes are left, so they go in singly, then zeros. The limit on zeros
        // stops a stream without an end code from decoding them for ever.
        while (m_count <= 56) {
            if (m_pos < m_size)
                m_bits |= std::uint64_t(m_data[m_pos]) << m_count;
            else if (m_pos > m_size + 16)
                damaged();
            ++m_pos;
            m_count += 8;
        }
    }

    std::uint32_t peek(int n) const { return std::uint32_t(m_bits & ((std::uint64_t(1) << n) - 1)); }
    void consume(int n)
    {
        m_bits >>= n;
        m_count -= n;
    }
    std::uint32_t take(int n)
    {
        const std::uint32_t value = peek(n);
        consume(n);
        return value;
    }

    std::size_t position() const { return m_pos * 8 - std::size_t(m_count); }

    void seekByte(std::size_t byte)
    {
        if (byte > m_size)
            damaged();
        // The buffered bits belong to the old place and must go. A byte equal to m_size is
        // allowed, as a stored block may end the data.
        m_pos = byte;
        m_bits = 0;
        m_count = 0;
    }

    std::size_t size() const { return m_size; }
    const std::uint8_t *data() const { return m_data; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::uint64_t m_bits = 0;
    int m_count = 0;
};

constexpr int tableBits = 10;
constexpr int maxCodeBits = 15;

// A canonical Huffman code: a table for the codes up to tableBits long, and the counts and
// sorted symbols that decode the longer ones bit by bit.
struct Huffman {
    std::array<std::uint16_t, maxCodeBits + 1> count{};
    std::array<std::uint16_t, 288> symbol{};
    std::array<std::uint16_t, 1 << tableBits> table{};

    void build(const std::uint8_t *lengths, int n)
    {
        count.fill(0);
        table.fill(0);
        for (int s = 0; s < n; ++s)
            ++count[lengths[s]];
        count[0] = 0;
        int left = 1;
        for (int len = 1; len <= maxCodeBits; ++len) {
            // left counts the codes still free at this length; three codes of length 1 give 2 - 3
            // = -1, more than fit. Codes left over are accepted, and decode() answers -1 for them.
            left = left * 2 - count[len];
            if (left < 0)
                damaged();
        }
        std::array<std::uint16_t, maxCodeBits + 2> offset{};
        std::array<std::uint32_t, maxCodeBits + 1> next{};
        std::uint32_t code = 0;
        for (int len = 1; len <= maxCodeBits; ++len) {
            offset[len + 1] = std::uint16_t(offset[len] + count[len]);
            // Codes of one length are consecutive, in symbol order. Lengths 2, 1, 2 for symbols 0,
            // 1, 2 give next[1] = 0 and next[2] = (0 + 1) << 1 = 2, so the codes are 10, 0 and 11.
            code = (code + (len > 1 ? count[len - 1] : 0)) << 1;
            next[len] = code;
        }
        for (int s = 0; s < n; ++s) {
            const int len = lengths[s];
            if (len == 0)
                continue;
            symbol[offset[len]++] = std::uint16_t(s);
            const std::uint32_t c = next[len]++;
            if (len > tableBits)
                continue;
            // A code arrives highest bit first, but peek() puts the first bit lowest, so the index
            // is the code reversed. Each index that ends in those bits gets the entry, whatever
            // follows: code 10 fills 1, 5, 9 and so on. As len is at least 1, an entry of 0 means
            // no short code.
            std::uint32_t reversed = 0;
            for (int b = 0; b < len; ++b)
                reversed |= ((c >> b) & 1u) << (len - 1 - b);
            for (std::uint32_t i = reversed; i < table.size(); i += 1u << len)
                table[i] = std::uint16_t((s << 4) | len);
        }
    }

    // Needs maxCodeBits bits in the reader. Returns -1 for bits that are no code.
    int decode(BitReader &in) const
    {
        if (const std::uint16_t entry = table[in.peek(tableBits)]) {
            in.consume(entry & 15);
            return entry >> 4;
        }
        // Nothing is consumed yet, so the search restarts at length 1. first is the lowest code of
        // the current length and index the number of shorter codes. With lengths 2, 1, 2, the bits
        // 11 fail at length 1, then give code 3, first 2, index 1, and so symbol[2], which is 2.
        std::uint32_t bits = in.peek(maxCodeBits);
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= maxCodeBits; ++len) {
            code |= int(bits & 1u);
            bits >>= 1;
            const int n = count[len];
            if (code - n < first) {
                in.consume(len);
                return symbol[std::size_t(index + code - first)];
            }
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return -1;
    }
};

// Indexed by symbol - 257. The extra bits are only skipped, so the lengths they complete are not
// needed here.
constexpr std::array<std::uint8_t, 29> lengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> distanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Codes {
    Huffman literals;
    Huffman distances;
};

void fixedCodes(Codes &codes)
{
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    codes.literals.build(lengths.data(), 288);
    lengths.fill(5);
    // Five bits allow 32 codes but only 30 are given out; the other two decode to -1 and are
    // refused.
    codes.distances.build(lengths.data(), 30);
}

void dynamicCodes(BitReader &in, Codes &codes)
{
    static constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
    in.refill();
    const int literalCount = int(in.take(5)) + 257;
    const int distanceCount = int(in.take(5)) + 1;
    const int lengthCodeCount = int(in.take(4)) + 4;
    if (literalCount > 286 || distanceCount > 30)
        damaged();
    std::array<std::uint8_t, 19> lengthCodeLengths{};
    for (int i = 0; i < lengthCodeCount; ++i) {
        in.refill();
        lengthCodeLengths[order[std::size_t(i)]] = std::uint8_t(in.take(3));
    }
    Huffman lengthCode;
    lengthCode.build(lengthCodeLengths.data(), 19);

    std::array<std::uint8_t, 286 + 30> lengths{};
    // Literal and distance lengths form one sequence, and a repeat may run across the border, so
    // they are split only once all are read.
    const int total = literalCount + distanceCount;
    for (int index = 0; index < total;) {
        in.refill();
        const int symbol = lengthCode.decode(in);
        if (symbol < 0)
            damaged();
        if (symbol < 16) {
            lengths[std::size_t(index++)] = std::uint8_t(symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        int times = 0;
        if (symbol == 16) {
            // Symbol 16 repeats the length before it, and the first place has none.
            if (index == 0)
                damaged();
            repeated = lengths[std::size_t(index - 1)];
            times = 3 + int(in.take(2));
        } else if (symbol == 17) {
            times = 3 + int(in.take(3));
        } else {
            times = 11 + int(in.take(7));
        }
        // Keeps the fill inside lengths, since one repeat can add up to 11 + 127 = 138 entries.
        if (index + times > total)
            damaged();
        std::fill_n(lengths.begin() + index, times, repeated);
        index += times;
    }
    // Symbol 256 ends the block; without a code for it skipSymbols() could not find the end.
    if (lengths[256] == 0)
        damaged();
    codes.literals.build(lengths.data(), literalCount);
    codes.distances.build(lengths.data() + literalCount, distanceCount);
}

// Every symbol up to the end of the block; a length with its distance takes at most 48 bits,
// so one refill serves a whole step.
void skipSymbols(BitReader &in, const Codes &codes)
{
    for (;;) {
        in.refill();
        const int symbol = codes.literals.decode(in);
        if (symbol < 256) {
            if (symbol < 0)
                damaged();
            continue;
        }
        if (symbol == 256)
            return;
        const std::size_t length = std::size_t(symbol - 257);
        if (length >= lengthExtra.size())
            damaged();
        in.consume(lengthExtra[length]);
        const int distance = codes.distances.decode(in);
        if (distance < 0 || std::size_t(distance) >= distanceExtra.size())
            damaged();
        in.consume(distanceExtra[std::size_t(distance)]);
    }
}

} // namespace

DeflateWalker::Layout DeflateWalker::walk(const std::uint8_t *data, std::size_t size)
{
    BitReader in(data, size);
    Codes codes;
    for (;;) {
        in.refill();
        const std::size_t header = in.position();
        const bool last = in.take(1) != 0;
        switch (in.take(2)) {
        case 0: {
            // A stored block's length starts at the next whole byte: a header ending at bit 19
            // gives (19 + 7) / 8 = 3. Being aligned, it is read straight from data, past what the
            // reader has buffered.
            const std::size_t at = (in.position() + 7) / 8;
            if (at + 4 > size)
                damaged();
            const std::size_t length = std::size_t(data[at]) | std::size_t(data[at + 1]) << 8;
            const std::size_t check = std::size_t(data[at + 2]) | std::size_t(data[at + 3]) << 8;
            if ((length ^ 0xffff) != check)
                damaged();
            in.seekByte(at + 4 + length);
            break;
        }
        case 1:
            fixedCodes(codes);
            skipSymbols(in, codes);
            break;
        case 2:
            dynamicCodes(in, codes);
            skipSymbols(in, codes);
            break;
        default:
            damaged();
        }
        if (last) {
            const std::size_t end = in.position();
            // The end code may have been read partly from the zeros that refill() adds, which puts
            // the end beyond the data.
            if (end > size * 8)
                damaged();
            // Both are bit offsets from the start of data, and the end need not fall on a byte.
            return {header, end};
        }
    }
}

} // namespace kv
