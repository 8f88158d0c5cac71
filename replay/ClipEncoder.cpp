/*
 * Turns pictures into H.264 packets through libavcodec. A QImage is converted into the one reused
 * YUV frame, either pixel for pixel or scaled onto black, while a ready YUV frame skips that step.
 * Both ways meet in send(), which settles the time and the key frame and then drains the finished
 * packets through receive(). Once the pictures end, flush() must be called to get the packets
 * still held, and no picture may follow it.
 */
#include "replay/ClipEncoder.h"

#include "base/Failure.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kv {

namespace {

constexpr std::int64_t second = 1'000'000;

QString libavText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

[[noreturn]] void fail(const QString &why)
{
    throw Failure(QStringLiteral("Запись клипа невозможна: %1").arg(why));
}

// Qt's 32-bit formats hold a pixel in a native 32-bit word: B, G, R, A in memory on x86.
AVPixelFormat libavFormat(QImage::Format format)
{
    const bool opaque = format == QImage::Format_RGB32;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return opaque ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGRA;
#else
    return opaque ? AV_PIX_FMT_0RGB : AV_PIX_FMT_ARGB;
#endif
}

} // namespace

// The video size is the picture size rounded down to even, at least 2: 1367 x 769 gives 1366 x
// 768. The frame interval is in microseconds, 33333 at 30 pictures a second; a rate below 1 counts
// as 1, which also keeps the division from dividing by zero.
ClipEncoder::ClipEncoder(QSize pictureSize, int bitsPerSecond, int framesPerSecond, Pace pace)
    : m_pictureSize(pictureSize),
      m_videoSize(std::max(2, pictureSize.width() & ~1), std::max(2, pictureSize.height() & ~1)),
      m_frameInterval(second / std::max(1, framesPerSecond))
{
    // libx264 reports its settings and statistics for every encoder; only trouble is worth a line.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_WARNING); });
    // Asked for by name because the options set below, such as crf and forced-idr, are those of
    // libx264.
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        fail(QStringLiteral("libx264 not found"));
    m_context = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_context || !m_frame || !m_packet) {
        // The destructor does not run for an object whose constructor throws, so what was
        // allocated is freed here first.
        release();
        fail(libavText(AVERROR(ENOMEM)));
    }
    m_context->width = m_videoSize.width();
    m_context->height = m_videoSize.height();
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Ticks of one microsecond, so the times given to encode() pass through unscaled.
    m_context->time_base = AVRational{1, int(second)};
    m_context->framerate = AVRational{std::max(1, framesPerSecond), 1};
    // Key frames are placed by time in encode(); the encoder's own count is only a backstop for
    // a window drawing faster than the rate it was told.
    m_context->gop_size = std::max(1, framesPerSecond) * 4;
    m_context->max_b_frames = 0;
    // Must be set before avcodec_open2(), which then fills the extradata that extradata() returns.
    m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The crf option sets the quality; these two cap the rate, with a buffer worth one second at
    // that rate.
    m_context->rc_max_rate = bitsPerSecond;
    m_context->rc_buffer_size = bitsPerSecond;
    m_context->thread_count = 2;
    m_context->color_range = AVCOL_RANGE_MPEG;
    // These fields only label the stream. The pixels get their matrix and range from swscale's
    // defaults, BT.601 in the video range, so labels and conversion have to change together.
    m_context->colorspace = AVCOL_SPC_SMPTE170M;
    m_context->color_primaries = AVCOL_PRI_BT709;
    m_context->color_trc = AVCOL_TRC_IEC61966_2_1;

    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    // With zerolatency the two threads share the slices of one picture; without it they work on
    // different pictures, which is why packets then come late.
    if (pace == Pace::Live)
        av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "crf", "23", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    int err = avcodec_open2(m_context, codec, &options);
    av_dict_free(&options);
    if (err >= 0) {
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = m_videoSize.width();
        m_frame->height = m_videoSize.height();
        // The buffer is sized from the format, width and height, which must be set by now.
        err = av_frame_get_buffer(m_frame, 0);
    }
    if (err < 0) {
        const QString why = libavText(err);
        release();
        fail(why);
    }
}

ClipEncoder::~ClipEncoder()
{
    release();
}

// Works on a half-built object too, as the libav calls accept null. sws_freeContext() gets a copy
// of the pointer, so the member is cleared by hand; the other three clear theirs.
void ClipEncoder::release()
{
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    sws_freeContext(m_fitter);
    m_fitter = nullptr;
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

QByteArray ClipEncoder::extradata() const
{
    return QByteArray(reinterpret_cast<const char *>(m_context->extradata), m_context->extradata_size);
}

// The source's extra column or row is left out by converting only the video's size of it.
void ClipEncoder::convert(const QImage &picture)
{
    QImage source = picture;
    if (source.width() < m_videoSize.width() || source.height() < m_videoSize.height()) {
        QImage padded(m_videoSize, QImage::Format_RGB32);
        padded.fill(Qt::black);
        for (int y = 0; y < source.height(); ++y)
            std::copy_n(source.constScanLine(y), source.width() * 4, padded.scanLine(y));
        source = padded;
    }
    // Keeps the context while the parameters stay the same and replaces it when the source format
    // changes. Source and target sizes are equal, so only the colours are converted.
    m_scaler = sws_getCachedContext(m_scaler, m_videoSize.width(), m_videoSize.height(), libavFormat(source.format()),
                                    m_videoSize.width(), m_videoSize.height(), AV_PIX_FMT_YUV420P, SWS_POINT,
                                    nullptr, nullptr, nullptr);
    if (!m_scaler)
        fail(libavText(AVERROR(ENOMEM)));
    const uint8_t *const planes[] = {source.constBits()};
    const int strides[] = {int(source.bytesPerLine())};
    // Rows are stepped by the source's own stride: a picture 1367 wide has 5468 bytes a row, of
    // which 1366 pixels are read.
    sws_scale(m_scaler, planes, strides, 0, m_videoSize.height(), m_frame->data, m_frame->linesize);
}

// Scaled in one pass from the window's pixels into the middle of the video's planes; the
// borders are black in the video's own range. Offsets and sizes are even, as the chroma planes
// have half the pixels each way.
void ClipEncoder::convertFitted(const QImage &picture)
{
    // A 641 x 480 picture in a 1280 x 720 video scales to 961 x 720, is cut to 960 and starts at
    // column 160, row 0. The lower bound of 2 keeps a very thin picture at one chroma sample.
    const QSize fitted = picture.size().scaled(m_videoSize, Qt::KeepAspectRatio);
    const int width = std::clamp(fitted.width() & ~1, 2, m_videoSize.width());
    const int height = std::clamp(fitted.height() & ~1, 2, m_videoSize.height());
    const int left = ((m_videoSize.width() - width) / 2) & ~1;
    const int top = ((m_videoSize.height() - height) / 2) & ~1;
    m_fitter = sws_getCachedContext(m_fitter, picture.width(), picture.height(), libavFormat(picture.format()), width,
                                    height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_fitter)
        fail(libavText(AVERROR(ENOMEM)));
    const int rows[] = {m_videoSize.height(), m_videoSize.height() / 2, m_videoSize.height() / 2};
    const uint8_t black[] = {16, 128, 128};
    // The frame still holds the previous picture, so all three planes are blacked out before the
    // new one is laid in.
    for (int plane = 0; plane < 3; ++plane)
        std::memset(m_frame->data[plane], black[plane], std::size_t(m_frame->linesize[plane]) * std::size_t(rows[plane]));
    uint8_t *const into[] = {m_frame->data[0] + top * m_frame->linesize[0] + left,
                             m_frame->data[1] + top / 2 * m_frame->linesize[1] + left / 2,
                             m_frame->data[2] + top / 2 * m_frame->linesize[2] + left / 2};
    const uint8_t *const planes[] = {picture.constBits()};
    const int strides[] = {int(picture.bytesPerLine())};
    sws_scale(m_fitter, planes, strides, 0, picture.height(), into, m_frame->linesize);
}

QList<EncodedPacket> ClipEncoder::encode(const QImage &picture, std::int64_t pts)
{
    QImage source = picture;
    // libavFormat() tells apart only these 32-bit layouts; anything else has to be converted
    // before its bytes are handed to swscale.
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32
        && source.format() != QImage::Format_ARGB32_Premultiplied)
        source = source.convertToFormat(QImage::Format_RGB32);
    // The encoder may still hold a reference to the buffers of the last picture; this gives the
    // frame its own buffers in that case, so a queued picture is not overwritten.
    int err = av_frame_make_writable(m_frame);
    if (err < 0)
        fail(libavText(err));
    // Compared with the first picture's size, not the video's, so that an odd-sized picture is
    // cropped by one line rather than scaled.
    if (source.size() == m_pictureSize)
        convert(source);
    else
        convertFitted(source);
    return send(*m_frame, pts);
}

QList<EncodedPacket> ClipEncoder::encode(AVFrame &yuv, std::int64_t pts)
{
    if (yuv.width != m_videoSize.width() || yuv.height != m_videoSize.height() || yuv.format != AV_PIX_FMT_YUV420P)
        fail(libavText(AVERROR(EINVAL)));
    return send(yuv, pts);
}

QList<EncodedPacket> ClipEncoder::send(AVFrame &frame, std::int64_t pts)
{
    // The encoder needs rising times: a second picture at 5000 becomes 5001. As the last time
    // starts at -1, the first is never below 0.
    pts = std::max(pts, m_lastPts + 1);
    m_lastPts = pts;
    frame.pts = pts;
    // A key frame before the group would outlast a second once this picture has been shown
    // for one interval at the highest rate.
    const bool keyDue = m_lastKeyPts < 0 || pts - m_lastKeyPts + m_frameInterval > second;
    // At 30 a second with the last key at 0, a picture at 960000 reaches 993333 and is left to the
    // encoder; one at 970000 reaches 1003333 and is forced to be a key.
    frame.pict_type = keyDue ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // Counted from here rather than from its packet, which comes later at the batch pace.
    if (keyDue)
        m_lastKeyPts = pts;
    if (const int err = avcodec_send_frame(m_context, &frame); err < 0)
        fail(libavText(err));
    return receive();
}

QList<EncodedPacket> ClipEncoder::flush()
{
    // A null frame tells the encoder that the input has ended. End of file here means it was told
    // before, so a second flush() is no failure.
    if (const int err = avcodec_send_frame(m_context, nullptr); err < 0 && err != AVERROR_EOF)
        fail(libavText(err));
    return receive();
}

QList<EncodedPacket> ClipEncoder::receive()
{
    QList<EncodedPacket> packets;
    for (;;) {
        const int err = avcodec_receive_packet(m_context, m_packet);
        // EAGAIN means the encoder wants another picture first, EOF that it is fully drained; both
        // end the batch normally.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            break;
        if (err < 0)
            fail(libavText(err));
        EncodedPacket packet;
        // Copies the bytes, because the packet is unreferenced below and used again.
        packet.data = QByteArray(reinterpret_cast<const char *>(m_packet->data), m_packet->size);
        packet.pts = m_packet->pts;
        packet.dts = m_packet->dts;
        packet.key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
        // Also counts key frames that the encoder placed by its own group size, so the next forced
        // one is timed from them.
        if (packet.key)
            m_lastKeyPts = packet.pts;
        packets.append(std::move(packet));
        av_packet_unref(m_packet);
    }
    return packets;
}

} // namespace kv
