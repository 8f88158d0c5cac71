/*
 * Decodes JPEG files through libjpeg, which pulls its input in chunks by way of callbacks. A
 * Session on the caller's stack holds everything the callbacks need, and it goes through the steps
 * open, start and read lines in that order. When a callback meets a fatal error, it records the
 * reason in the session and jumps back into the running step, which returns false. statusOf() then
 * turns the recorded reason into the result, and SessionGuard releases the decoder on every way
 * out.
 */
#include "picture/JpegDecoder.h"

#include "picture/ChunkReader.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace kv {

namespace {

constexpr long maxDecoderMemory = 512L * 1024 * 1024;
constexpr int maxScans = 1000;

// pub has to stay the first member: libjpeg only knows the jpeg_error_mgr, and the callbacks cast
// its address back to the whole ErrorManager.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    DecodeStatus::Kind kind;
    int code;
    char text[JMSG_LENGTH_MAX];
};

// info has to stay the first member, because sessionOf() casts its address to the Session. reader
// and deadline are borrowed and must outlive it.
struct Session {
    jpeg_decompress_struct info;
    ErrorManager error;
    jpeg_progress_mgr progress;
    jpeg_source_mgr source;
    ChunkReader *reader;
    const CpuDeadline *deadline;
    bool created;
};

Session *sessionOf(j_decompress_ptr info)
{
    return reinterpret_cast<Session *>(info);
}

// The kind is stored before the jump, as the step that regains control only learns that something
// failed. The function that last called setjmp must still be running.
[[noreturn]] void stop(ErrorManager *error, DecodeStatus::Kind kind)
{
    error->kind = kind;
    std::longjmp(error->jump, 1);
}

void failWithCode(j_common_ptr cinfo)
{
    auto *error = reinterpret_cast<ErrorManager *>(cinfo->err);
    error->code = error->pub.msg_code;
    error->pub.format_message(cinfo, error->text);
    stop(error, DecodeStatus::Kind::LibraryError);
}

// The source reads the file a chunk at a time. Its end is met as libjpeg's own sources meet
// it: an empty file is an error, a file cut short gets a made-up end marker, so a damaged
// file decodes as far as it goes.
void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// Returns TRUE or jumps, never FALSE, so libjpeg does not suspend for lack of input and the loop
// in readLines() moves on with each call.
boolean fillInput(j_decompress_ptr info)
{
    static const JOCTET endMarker[2] = {0xFF, JPEG_EOI};
    Session *s = sessionOf(info);
    switch (s->reader->next()) {
    case ChunkReader::Status::Ok:
        s->source.next_input_byte = s->reader->data();
        s->source.bytes_in_buffer = std::size_t(s->reader->size());
        return TRUE;
    case ChunkReader::Status::ReadError:
        stop(&s->error, DecodeStatus::Kind::ReadError);
    case ChunkReader::Status::OverBudget:
        stop(&s->error, DecodeStatus::Kind::OverBudget);
    case ChunkReader::Status::End:
        break;
    }
    if (!s->reader->readAny())
        ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    s->source.next_input_byte = endMarker;
    s->source.bytes_in_buffer = 2;
    return TRUE;
}

// Uses up the buffered bytes first and leaves the rest to the reader: with 100 bytes buffered, a
// skip of 250 moves the reader on by 150. The emptied buffer makes libjpeg call fillInput() for
// its next byte.
void skipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    Session *s = sessionOf(info);
    const auto bytes = std::size_t(count);
    if (bytes <= s->source.bytes_in_buffer) {
        s->source.next_input_byte += bytes;
        s->source.bytes_in_buffer -= bytes;
        return;
    }
    s->reader->skip(qint64(bytes - s->source.bytes_in_buffer));
    s->source.bytes_in_buffer = 0;
}

// A damaged picture still shows what could be decoded, so warnings are not reported.
void ignoreMessage(j_common_ptr, int) {}
void ignoreOutput(j_common_ptr) {}

// Each scan of a progressive file costs a pass over all coefficients; a file of thousands of
// tiny scans would keep the program busy for minutes. libjpeg calls this between rows.
void limitWork(j_common_ptr cinfo)
{
    auto *info = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto *error = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (info->input_scan_number > maxScans)
        stop(error, DecodeStatus::Kind::TooManyScans);
    if (sessionOf(info)->deadline->hasExpired())
        stop(error, DecodeStatus::Kind::OverBudget);
}

DecodeStatus statusOf(const Session &s)
{
    if (s.error.kind == DecodeStatus::Kind::LibraryError)
        return DecodeStatus::failed(s.error.kind, s.error.code, QString::fromLocal8Bit(s.error.text));
    return DecodeStatus::failed(s.error.kind);
}

// The setjmp functions below hold no C++ objects, so the jump skips no destructors.
// Each returns true when the step went through; otherwise s->error says why.
bool openSession(Session *s, ChunkReader *reader, const CpuDeadline *deadline)
{
    s->info.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = failWithCode;
    s->error.pub.emit_message = ignoreMessage;
    s->error.pub.output_message = ignoreOutput;
    s->error.kind = DecodeStatus::Kind::Ok;
    s->error.code = 0;
    s->error.text[0] = '\0';
    s->reader = reader;
    s->deadline = deadline;
    // Cleared before anything can fail, because closeSession() reads it: until
    // jpeg_create_decompress() has run, info holds nothing that could be destroyed.
    s->created = false;
    s->source.init_source = initSource;
    s->source.fill_input_buffer = fillInput;
    s->source.skip_input_data = skipInput;
    s->source.resync_to_restart = jpeg_resync_to_restart;
    s->source.term_source = termSource;
    s->source.next_input_byte = nullptr;
    s->source.bytes_in_buffer = 0;
    if (setjmp(s->error.jump))
        return false;
    // Creating clears info apart from err and client_data, so the memory limit, progress and src
    // can be set only afterwards, while the error handler has to be in place before.
    jpeg_create_decompress(&s->info);
    s->created = true;
    s->info.mem->max_memory_to_use = maxDecoderMemory;
    s->progress.progress_monitor = limitWork;
    s->info.progress = &s->progress;
    s->info.src = &s->source;
    jpeg_read_header(&s->info, TRUE);
    return true;
}

bool startSession(Session *s, int scaleEighths)
{
    // Each step sets its own jump target, since the previous one became invalid when its function
    // returned.
    if (setjmp(s->error.jump))
        return false;
    s->info.scale_num = static_cast<unsigned>(scaleEighths);
    s->info.scale_denom = 8;
    // libjpeg converts YCCK to CMYK but neither to RGB, so such files come out as CMYK for
    // cmykToRgb() to finish. The others are written in the byte order of a QRgb, ready for
    // Format_RGB32.
    if (s->info.jpeg_color_space == JCS_CMYK || s->info.jpeg_color_space == JCS_YCCK)
        s->info.out_color_space = JCS_CMYK;
    else
        s->info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    jpeg_start_decompress(&s->info);
    return true;
}

bool readLines(Session *s, unsigned char *bits, std::size_t stride)
{
    if (setjmp(s->error.jump))
        return false;
    while (s->info.output_scanline < s->info.output_height) {
        JSAMPROW row = bits + stride * s->info.output_scanline;
        jpeg_read_scanlines(&s->info, &row, 1);
    }
    jpeg_finish_decompress(&s->info);
    return true;
}

void closeSession(Session *s)
{
    if (s->created)
        jpeg_destroy_decompress(&s->info);
}

class SessionGuard {
public:
    explicit SessionGuard(Session &s) : m_s(s) {}
    ~SessionGuard() { closeSession(&m_s); }
    SessionGuard(const SessionGuard &) = delete;
    SessionGuard &operator=(const SessionGuard &) = delete;

private:
    Session &m_s;
};

// Works in place, since both layouts take four bytes a pixel and all four are read before the
// pixel is overwritten. Inverted values have 255 for no ink, so c = 255 and k = 128 give red 255 *
// 128 / 255 = 128. Other values are flipped to that form first.
void cmykToRgb(QImage &image, bool inverted)
{
    for (int y = 0; y < image.height(); ++y) {
        uchar *p = image.scanLine(y);
        auto *out = reinterpret_cast<QRgb *>(p);
        for (int x = 0; x < image.width(); ++x) {
            int c = p[4 * x], m = p[4 * x + 1], ye = p[4 * x + 2], k = p[4 * x + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            out[x] = qRgb(c * k / 255, m * k / 255, ye * k / 255);
        }
    }
}

} // namespace

JpegDecoder::JpegDecoder(const PictureFile &file) : m_file(file) {}

DecodeStatus JpegDecoder::readHeader(QSize &size) const
{
    ChunkReader reader(m_file, m_deadline);
    Session s;
    const SessionGuard guard(s);
    if (!openSession(&s, &reader, &m_deadline))
        return statusOf(s);
    size = QSize(int(s.info.image_width), int(s.info.image_height));
    return {};
}

// Rounds up: 1001 pixels at 3 eighths give (3003 + 7) / 8 = 376.
QSize JpegDecoder::scaledSize(const QSize &full, int scaleEighths)
{
    return QSize(int((qint64(full.width()) * scaleEighths + 7) / 8),
                 int((qint64(full.height()) * scaleEighths + 7) / 8));
}

DecodeStatus JpegDecoder::decode(int scaleEighths, QImage &image) const
{
    ChunkReader reader(m_file, m_deadline);
    Session s;
    const SessionGuard guard(s);
    if (!openSession(&s, &reader, &m_deadline) || !startSession(&s, scaleEighths))
        return statusOf(s);
    // The output size is known only once startSession() has run. The caller's image is assigned at
    // the very end, so a failed decoding leaves it as it was.
    QImage result(int(s.info.output_width), int(s.info.output_height), QImage::Format_RGB32);
    if (result.isNull())
        return DecodeStatus::failed(DecodeStatus::Kind::OutOfMemory);
    if (!readLines(&s, result.bits(), std::size_t(result.bytesPerLine())))
        return statusOf(s);
    if (s.info.out_color_space == JCS_CMYK)
        cmykToRgb(result, s.info.saw_Adobe_marker);
    image = std::move(result);
    return {};
}

} // namespace kv
