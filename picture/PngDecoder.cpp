/*
 * Drives libpng over a file that arrives in chunks and hands each row on as 32-bit pixels.
 * readHeader creates the reader and libpng's structures, checks the signature and sets up the
 * conversions; readRows then decodes and must only follow a readHeader that succeeded. Everything
 * the C callbacks need lies in the Session, which libpng gets as both its I/O and its error
 * pointer. Errors come back by longjmp to the setjmp of the function at work, and failure turns
 * the flags left in the Session into a status.
 */
#include "picture/PngDecoder.h"

#include "picture/ChunkReader.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kv {

struct PngDecoder::Session {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const PictureFile *file = nullptr;
    std::unique_ptr<ChunkReader> reader;
    // How far into the reader's present chunk the bytes have been handed out; take fetches the
    // next chunk when it reaches the chunk's size.
    qint64 used = 0;
    bool shortFile = false;
    bool readError = false;
    char message[256] = {};
    bool overBudget = false;
    CpuDeadline deadline;
    int passes = 1;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool interlaced = false;
    bool alpha = false;
    bool strict = false;
};

namespace {

using Session = PngDecoder::Session;

// Copies length bytes from the chunks read so far, reading the next ones as needed. Returns
// false with the reason noted in the session when they do not come.
bool take(Session *s, unsigned char *out, std::size_t length)
{
    ChunkReader &reader = *s->reader;
    while (length > 0) {
        if (s->used == reader.size()) {
            s->used = 0;
            switch (reader.next()) {
            case ChunkReader::Status::Ok:
                break;
            case ChunkReader::Status::End:
                s->shortFile = true;
                return false;
            case ChunkReader::Status::ReadError:
                s->readError = true;
                return false;
            case ChunkReader::Status::OverBudget:
                s->overBudget = true;
                return false;
            }
        }
        // A request may span chunks: with 3 bytes left and 8 wanted, 3 are copied now and 5 from
        // the next chunk.
        const std::size_t part = std::min<std::size_t>(length, std::size_t(reader.size() - s->used));
        std::memcpy(out, reader.data() + s->used, part);
        s->used += qint64(part);
        out += part;
        length -= part;
    }
    return true;
}

// libpng wants exactly length bytes or an error. png_error does not return; the real reason is
// already in the flags set by take, so this text does not reach the caller when one of them is
// set.
void readFromFile(png_structp png, png_bytep out, png_size_t length)
{
    if (!take(static_cast<Session *>(png_get_io_ptr(png)), out, length))
        png_error(png, "read beyond the end of the file");
}

// libpng requires that its error function never returns, hence the jump.
void keepError(png_structp png, png_const_charp message)
{
    auto *s = static_cast<Session *>(png_get_error_ptr(png));
    // The last byte of message is left alone and stays zero, so a text cut short is still
    // terminated.
    std::strncpy(s->message, message ? message : "", sizeof s->message - 1);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// The setjmp functions below hold no C++ objects, so the jump skips no destructors.
int readInfo(Session *s)
{
    // Reached a second time, with a value other than 0, when libpng reports an error in any call
    // below.
    if (setjmp(png_jmpbuf(s->png)))
        return 1;
    png_set_read_fn(s->png, s, readFromFile);
    // readHeader has already taken the eight signature bytes from the file, so libpng must not
    // look for them.
    png_set_sig_bytes(s->png, 8);
    // Critical chunks keep libpng's default treatment; the second value makes a bad checksum in an
    // ancillary chunk an error too.
    if (s->strict)
        png_set_crc_action(s->png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
    // The program's own caps on the size speak instead of libpng's.
    png_set_user_limits(s->png, 0x7fffffffU, 0x7fffffffU);
    png_read_info(s->png, s->info);

    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(s->png, s->info, &s->width, &s->height, &bitDepth, &colorType, &interlace,
                 nullptr, nullptr);
    s->interlaced = interlace != PNG_INTERLACE_NONE;
    // Transparency may be an alpha channel or a tRNS chunk. Asked here because
    // png_read_update_info below changes the info to describe the converted rows.
    s->alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s->png, s->info, PNG_INFO_tRNS);

    // Palettes, low bit depths, 16-bit samples and greys all become 8-bit colour, and tRNS becomes
    // alpha. With the filler for pictures without alpha, each pixel then has four bytes, which the
    // stride in readRows counts on.
    png_set_expand(s->png);
    png_set_strip_16(s->png);
    png_set_gray_to_rgb(s->png);
    // Format_ARGB32 is a 32-bit number with alpha on top: in memory B, G, R, A on a little-endian
    // machine and A, R, G, B on a big-endian one.
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        png_set_bgr(s->png);
        png_set_filler(s->png, 0xff, PNG_FILLER_AFTER);
    } else {
        png_set_swap_alpha(s->png);
        png_set_filler(s->png, 0xff, PNG_FILLER_BEFORE);
    }
    if (s->interlaced)
        s->passes = png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    return 0;
}

bool pastDeadline(Session *s)
{
    s->overBudget = s->deadline.hasExpired();
    return s->overBudget;
}

// The same buffer serves each row, so sink must take what it needs before it returns.
int readRowByRow(Session *s, unsigned char *row, PngDecoder::RowSink sink, void *context)
{
    if (setjmp(png_jmpbuf(s->png)))
        return 1;
    for (png_uint_32 y = 0; y < s->height; ++y) {
        if (pastDeadline(s))
            return 1;
        png_read_row(s->png, row, nullptr);
        sink(context, row, int(y));
    }
    // Reads the chunks up to IEND, so a damaged end still fails the reading after all rows have
    // been handed over.
    png_read_end(s->png, nullptr);
    return 0;
}

// What png_read_image does, with a look at the clock between rows.
int readWhole(Session *s, unsigned char **rows)
{
    if (setjmp(png_jmpbuf(s->png)))
        return 1;
    // Each pass fills in only its own pixels, so the rows must keep their contents from one pass
    // to the next.
    for (int pass = 0; pass < s->passes; ++pass) {
        for (png_uint_32 y = 0; y < s->height; ++y) {
            if (pastDeadline(s))
                return 1;
            png_read_row(s->png, rows[y], nullptr);
        }
    }
    png_read_end(s->png, nullptr);
    return 0;
}

// The flags come first: a read that stopped for one of these reasons also left libpng's text about
// the end of the file, which would mislead.
DecodeStatus failure(const Session *s)
{
    if (s->overBudget)
        return DecodeStatus::failed(DecodeStatus::Kind::OverBudget);
    if (s->readError)
        return DecodeStatus::failed(DecodeStatus::Kind::ReadError);
    if (s->shortFile)
        return DecodeStatus::failed(DecodeStatus::Kind::ShortFile);
    return DecodeStatus::failed(DecodeStatus::Kind::LibraryError, 0, QString::fromLatin1(s->message));
}

} // namespace

PngDecoder::PngDecoder(const PictureFile &file) : m_session(new Session)
{
    // Only the address is kept, so the file must outlive the decoder.
    m_session->file = &file;
}

PngDecoder::~PngDecoder()
{
    if (m_session->png)
        png_destroy_read_struct(&m_session->png, &m_session->info, nullptr);
}

void PngDecoder::setDeadline(CpuDeadline deadline)
{
    m_session->deadline = deadline;
}

void PngDecoder::setStrict(bool strict)
{
    m_session->strict = strict;
}

DecodeStatus PngDecoder::readHeader()
{
    Session *s = m_session.get();
    // The reader gets the deadline here, which is why setDeadline has to come before.
    s->reader = std::make_unique<ChunkReader>(*s->file, s->deadline);
    unsigned char signature[8];
    if (!take(s, signature, sizeof signature))
        return failure(s);
    if (png_sig_cmp(signature, 0, 8) != 0)
        return DecodeStatus::failed(DecodeStatus::Kind::BadSignature);
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, keepError, ignoreWarning);
    if (!s->png)
        return DecodeStatus::failed(DecodeStatus::Kind::LibraryError);
    s->info = png_create_info_struct(s->png);
    if (!s->info)
        return DecodeStatus::failed(DecodeStatus::Kind::LibraryError);
    if (readInfo(s) != 0)
        return failure(s);
    return {};
}

QSize PngDecoder::size() const
{
    return QSize(int(qMin<png_uint_32>(m_session->width, 0x7fffffff)),
                 int(qMin<png_uint_32>(m_session->height, 0x7fffffff)));
}

bool PngDecoder::interlaced() const { return m_session->interlaced; }
bool PngDecoder::hasAlpha() const { return m_session->alpha; }

DecodeStatus PngDecoder::readRows(RowSink sink, void *context)
{
    Session *s = m_session.get();
    const std::size_t stride = std::size_t(s->width) * 4;
    int failed = 0;
    // The buffers belong to this function, not to those that libpng jumps back into, so they are
    // freed after an error as well. Without interlacing, sink may have had some rows before a
    // failure; with it, sink gets rows only once all passes have succeeded.
    if (!s->interlaced) {
        std::vector<unsigned char> row(stride);
        failed = readRowByRow(s, row.data(), sink, context);
    } else {
        // Left uninitialised: a damaged file then costs only the rows it really fills.
        std::unique_ptr<unsigned char[]> whole(new (std::nothrow) unsigned char[stride * s->height]);
        if (!whole)
            return DecodeStatus::failed(DecodeStatus::Kind::OutOfMemory);
        std::vector<unsigned char *> rows(s->height);
        for (png_uint_32 y = 0; y < s->height; ++y)
            rows[y] = whole.get() + stride * y;
        failed = readWhole(s, rows.data());
        if (!failed) {
            for (png_uint_32 y = 0; y < s->height; ++y)
                sink(context, rows[y], int(y));
        }
    }
    if (!failed)
        return {};
    return failure(s);
}

} // namespace kv
