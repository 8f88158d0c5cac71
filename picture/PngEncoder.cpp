/*
 * Writes an image as a complete PNG in memory, compressing bands of rows in parallel. encode
 * splits the height into bands, has PngBand make one piece of each on its own thread, and waits
 * for them all before it looks at any failure. The pieces are then joined in order behind one zlib
 * header, with their checksums combined into the one that ends the stream. ImageData cuts that
 * stream into IDAT chunks without regard to where a piece ends.
 */
#include "picture/PngEncoder.h"

#include "base/Failure.h"
#include "picture/PngBand.h"

#include <libdeflate.h>
#include <zlib.h>

#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace kv {

namespace {

void appendBigEndian(QByteArray &out, std::uint32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char type[4], const char *data, std::size_t length)
{
    appendBigEndian(out, std::uint32_t(length));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, qsizetype(length));
    // Taken only after the appends, which may move the bytes. The checksum covers type and data,
    // hence length + 4.
    const auto *crcStart = reinterpret_cast<const std::uint8_t *>(out.constData() + start);
    appendBigEndian(out, libdeflate_crc32(0, crcStart, length + 4));
}

// The zlib stream, split over IDAT chunks as it comes. Readers take any split of the data;
// chunks of 1 MiB keep every length far from the limit.
class ImageData {
public:
    explicit ImageData(QByteArray &out) : m_out(out) {}

    void append(const std::uint8_t *data, std::size_t length)
    {
        while (length > 0) {
            if (m_start < 0)
                open();
            const std::size_t part = std::min(length, chunk - m_filled);
            m_out.append(reinterpret_cast<const char *>(data), qsizetype(part));
            m_filled += part;
            data += part;
            length -= part;
            if (m_filled == chunk)
                close();
        }
    }

    // Fills in the length that open left as zero and adds the checksum. Does nothing when no chunk
    // is open, so a stream that ends just as a chunk fills up gets no empty chunk after it.
    void close()
    {
        if (m_start < 0)
            return;
        qToBigEndian(std::uint32_t(m_filled), m_out.data() + m_start);
        const auto *crcStart = reinterpret_cast<const std::uint8_t *>(m_out.constData() + m_start + 4);
        appendBigEndian(m_out, libdeflate_crc32(0, crcStart, m_filled + 4));
        m_start = -1;
    }

private:
    static constexpr std::size_t chunk = std::size_t(1) << 20;

    void open()
    {
        m_start = m_out.size();
        appendBigEndian(m_out, 0);
        m_out.append("IDAT", 4);
        m_filled = 0;
    }

    QByteArray &m_out;
    // Where the open chunk's length field stands, or -1 when none is open. An offset and not a
    // pointer, since appending may move the bytes.
    qsizetype m_start = -1;
    std::size_t m_filled = 0;
};

// The first two bytes of the zlib stream, saying how hard it was compressed as libdeflate says.
std::uint16_t zlibHeader(int level)
{
    const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (hint << 6);
    // The two bytes read as one number must be a multiple of 31. Level 6 gives 0x7880, which
    // leaves 3, so 28 is put into the five free low bits: 0x789C.
    header |= 31 - header % 31;
    return std::uint16_t(header);
}

int bandCount(int height, int asked)
{
    // No band may be empty: 8 bands asked for 3 rows become 3. The height must be at least 1,
    // which the null check in encode sees to.
    if (asked > 0)
        return std::clamp(asked, 1, height);
    const int cores = std::max(1, QThread::idealThreadCount());
    return std::clamp(height / PngEncoder::minBandRows, 1, cores);
}

} // namespace

QByteArray PngEncoder::encode(const QImage &image, int level, int bands)
{
    if (image.isNull())
        throw Failure(QStringLiteral("Cannot write the picture as PNG. The picture is empty."));
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format layout = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    const int height = image.height();
    const int count = bandCount(height, bands);

    std::vector<PngBand::Piece> pieces(static_cast<std::size_t>(count));
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    const auto encodeBand = [&](int band) {
        // Each band ends where the next begins: 10 rows in 3 bands give 0 to 3, 3 to 6 and 6 to
        // 10. The product is taken in 64 bits so that it cannot overflow.
        const int first = int(qint64(height) * band / count);
        const int end = int(qint64(height) * (band + 1) / count);
        try {
            pieces[std::size_t(band)] = PngBand::encode(image, layout, first, end, level, band == count - 1);
        } catch (...) {
            // An exception leaving a thread would end the program, so it is kept for the caller.
            // Each band writes only to its own entries, which makes a lock needless.
            failures[std::size_t(band)] = std::current_exception();
        }
    };
    // The first band is this thread's own; a thread that cannot be started leaves its band
    // to this one as well.
    std::vector<std::thread> threads;
    std::vector<int> left;
    for (int band = 1; band < count; ++band) {
        // Were this exception let out, the threads already running would be destroyed unjoined,
        // which ends the program.
        try {
            threads.emplace_back(encodeBand, band);
        } catch (const std::exception &) {
            left.push_back(band);
        }
    }
    encodeBand(0);
    for (const int band : left)
        encodeBand(band);
    // Must come before any rethrow, as the threads work on this function's locals.
    for (std::thread &thread : threads)
        thread.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }

    // Two bytes of zlib header and four of checksum around the pieces.
    std::size_t compressedSize = 6;
    for (const PngBand::Piece &piece : pieces)
        compressedSize += piece.deflated.size();
    QByteArray out;
    // 12 bytes of framing for each full 1 MiB chunk; the 128 cover the last chunk, the signature,
    // IHDR and IEND, 57 bytes together.
    out.reserve(qsizetype(compressedSize + compressedSize / (std::size_t(1) << 20) * 12 + 128));
    out.append("\x89PNG\r\n\x1a\n", 8);
    char header[13];
    qToBigEndian(std::uint32_t(image.width()), header);
    qToBigEndian(std::uint32_t(height), header + 4);
    header[8] = 8;                   // bits per sample
    header[9] = alpha ? 6 : 2;       // RGBA or RGB
    // Compression and filter method have only the value 0; the last 0 means not interlaced.
    header[10] = header[11] = header[12] = 0;
    appendChunk(out, "IHDR", header, sizeof header);

    ImageData data(out);
    std::uint8_t start[2];
    qToBigEndian(zlibHeader(level), start);
    data.append(start, 2);
    uLong adler = 1;
    for (PngBand::Piece &piece : pieces) {
        data.append(piece.deflated.data(), piece.deflated.size());
        // Combining needs the length of the data before compression, and the pieces in the order
        // of their rows.
        adler = adler32_combine(adler, piece.adler, z_off_t(piece.filteredSize));
        piece.deflated = {};
    }
    std::uint8_t check[4];
    qToBigEndian(std::uint32_t(adler), check);
    data.append(check, 4);
    // Completes the last IDAT chunk, whose length is still zero until then, before IEND is
    // appended behind it.
    data.close();
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace kv
