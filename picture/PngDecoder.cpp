#include "picture/PngDecoder.h"

#include <png.h>

#include <cstring>
#include <new>
#include <vector>

namespace kv {

struct PngDecoder::Session {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const unsigned char *data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    bool shortFile = false;
    char message[256] = {};
    bool overBudget = false;
    CpuDeadline deadline;
    int passes = 1;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool interlaced = false;
    bool alpha = false;
};

namespace {

using Session = PngDecoder::Session;

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto *s = static_cast<Session *>(png_get_io_ptr(png));
    if (length > s->size - s->position) {
        s->shortFile = true;
        png_error(png, "read beyond the end of the file");
    }
    std::memcpy(out, s->data + s->position, length);
    s->position += length;
}

void keepError(png_structp png, png_const_charp message)
{
    auto *s = static_cast<Session *>(png_get_error_ptr(png));
    std::strncpy(s->message, message ? message : "", sizeof s->message - 1);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// The setjmp functions below hold no C++ objects, so the jump skips no destructors.
int readInfo(Session *s)
{
    if (setjmp(png_jmpbuf(s->png)))
        return 1;
    png_set_read_fn(s->png, s, readFromMemory);
    // The program's own caps on the size speak instead of libpng's.
    png_set_user_limits(s->png, 0x7fffffffU, 0x7fffffffU);
    png_read_info(s->png, s->info);

    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(s->png, s->info, &s->width, &s->height, &bitDepth, &colorType, &interlace,
                 nullptr, nullptr);
    s->interlaced = interlace != PNG_INTERLACE_NONE;
    s->alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s->png, s->info, PNG_INFO_tRNS);

    png_set_expand(s->png);
    png_set_strip_16(s->png);
    png_set_gray_to_rgb(s->png);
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
    png_read_end(s->png, nullptr);
    return 0;
}

// What png_read_image does, with a look at the clock between rows.
int readWhole(Session *s, unsigned char **rows)
{
    if (setjmp(png_jmpbuf(s->png)))
        return 1;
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

DecodeStatus failure(const Session *s)
{
    if (s->overBudget)
        return DecodeStatus::failed(DecodeStatus::Kind::OverBudget);
    if (s->shortFile)
        return DecodeStatus::failed(DecodeStatus::Kind::ShortFile);
    return DecodeStatus::failed(DecodeStatus::Kind::LibraryError, 0, QString::fromLatin1(s->message));
}

} // namespace

PngDecoder::PngDecoder(const unsigned char *data, std::size_t size) : m_session(new Session)
{
    m_session->data = data;
    m_session->size = size;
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

DecodeStatus PngDecoder::readHeader()
{
    Session *s = m_session.get();
    if (s->size < 8)
        return DecodeStatus::failed(DecodeStatus::Kind::ShortFile);
    if (png_sig_cmp(s->data, 0, 8) != 0)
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
