/*
 * Writes a clip anew with a filter applied to parts of its pictures. A second thread demuxes and
 * decodes, while the calling thread filters, encodes again and gathers the packets in a ring.
 * Handover links the two: it holds a few pictures, passes on the decoder's failure and lets either
 * side stop the other. Sound packets are copied as they are and moved to the pictures' times after
 * decoding. The output is written last, so a failure before that leaves the target path untouched.
 */
#include "replay/ClipRewriter.h"

#include "base/Failure.h"
#include "base/NativeName.h"
#include "replay/ClipEncoder.h"
#include "replay/ClipWriter.h"
#include "replay/PacketRing.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace kv {

namespace {

constexpr AVRational micros{1, 1'000'000};
// Pictures decoded ahead of the encoder: enough to ride out the encoder's uneven pace.
constexpr std::size_t decodedAhead = 4;

[[noreturn]] void fail(const QString &why)
{
    throw Failure(QStringLiteral("Клип не записан: %1").arg(why));
}

// Negative codes are errors; zero and above pass, so it also suits calls that return an index,
// such as av_find_best_stream().
void check(int code)
{
    if (code >= 0)
        return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    fail(QString::fromUtf8(text));
}

std::uint8_t clamped(int v)
{
    return std::uint8_t(std::clamp(v, 0, 255));
}

// The clip's own colours: BT.601 in the video range, as the encoder writes them.
QImage toPicture(const AVFrame &frame, const QRect &part)
{
    QImage picture(part.size(), QImage::Format_RGB32);
    for (int y = 0; y < part.height(); ++y) {
        const int row = part.top() + y;
        const std::uint8_t *luma = frame.data[0] + std::ptrdiff_t(row) * frame.linesize[0];
        const std::uint8_t *u = frame.data[1] + std::ptrdiff_t(row / 2) * frame.linesize[1];
        const std::uint8_t *v = frame.data[2] + std::ptrdiff_t(row / 2) * frame.linesize[2];
        auto *out = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            const int column = part.left() + x;
            // Fixed point in 256ths, with 128 added to round. Without colour, luma 16 gives 128 >>
            // 8 = 0 and luma 235 gives 65390 >> 8 = 255, so the video range is stretched to the
            // full one.
            const int c = 298 * (luma[column] - 16) + 128;
            const int d = u[column / 2] - 128;
            const int e = v[column / 2] - 128;
            // Strong colours overshoot a byte: luma 235 with v at 255 makes red 458, which is
            // clamped to 255.
            out[x] = qRgb(clamped((c + 409 * e) >> 8), clamped((c - 100 * d - 208 * e) >> 8), clamped((c + 516 * d) >> 8));
        }
    }
    return picture;
}

// Back into the planes. A part has even corners and sides (evenParts), so each chroma sample is
// of its own 2 x 2 pixels, whose average it takes.
void fromPicture(const QImage &picture, AVFrame &frame, const QRect &part)
{
    // The loops below read 32-bit words, so a filter that left another format is converted back.
    // They run over the part's size, which the filter therefore has to keep.
    const QImage rgb = picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    const auto luma = [](QRgb p) {
        // The reverse of toPicture(): white gives (56100 + 128) >> 8 = 219, plus 16 is 235, and
        // black gives 16.
        return std::uint8_t(((66 * qRed(p) + 129 * qGreen(p) + 25 * qBlue(p) + 128) >> 8) + 16);
    };
    // Takes two rows at a time; the lower one exists because the part's height is even.
    for (int y = 0; y < part.height(); y += 2) {
        const auto *upper = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        const auto *lower = reinterpret_cast<const QRgb *>(rgb.constScanLine(y + 1));
        std::uint8_t *top = frame.data[0] + std::ptrdiff_t(part.top() + y) * frame.linesize[0] + part.left();
        std::uint8_t *bottom = top + frame.linesize[0];
        std::uint8_t *u = frame.data[1] + std::ptrdiff_t((part.top() + y) / 2) * frame.linesize[1] + part.left() / 2;
        std::uint8_t *v = frame.data[2] + std::ptrdiff_t((part.top() + y) / 2) * frame.linesize[2] + part.left() / 2;
        for (int x = 0; x < part.width(); x += 2) {
            const QRgb a = upper[x], b = upper[x + 1], c = lower[x], d = lower[x + 1];
            top[x] = luma(a);
            top[x + 1] = luma(b);
            bottom[x] = luma(c);
            bottom[x + 1] = luma(d);
            const int r = (qRed(a) + qRed(b) + qRed(c) + qRed(d)) / 4;
            const int g = (qGreen(a) + qGreen(b) + qGreen(c) + qGreen(d)) / 4;
            const int bl = (qBlue(a) + qBlue(b) + qBlue(c) + qBlue(d)) / 4;
            // The weights add up to zero, so a grey gives exactly 128, no colour. Pure blue gives
            // 112 + 128 = 240 in u.
            u[x / 2] = clamped(((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128);
            v[x / 2] = clamped(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
        }
    }
}

// The parts a filter asks for, widened to even corners and sides within the picture, whose
// sides are even too.
QList<QRect> evenParts(const FrameFilter &filter, QSize size)
{
    QList<QRect> parts;
    for (const QRect &asked : filter.parts(size)) {
        // Cut to the picture first, as the planes are later indexed without further checks; a part
        // wholly outside drops out.
        const QRect within = asked & QRect(QPoint(0, 0), size);
        if (within.isEmpty())
            continue;
        const int left = within.left() & ~1;
        const int top = within.top() & ~1;
        // right() is the last column inside, and the result is the even edge just past it. Columns
        // 5 to 8 become 4 to 9: the left edge drops to 4 and (8 + 2) & ~1 gives 10.
        const int right = std::min(size.width(), (within.right() + 2) & ~1);
        const int bottom = std::min(size.height(), (within.bottom() + 2) & ~1);
        parts.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    }
    return parts;
}

// Owns the libav objects apart from Decoder, so that they are freed even when Decoder's
// constructor throws halfway; its own destructor would not run then, but that of this finished
// member does.
struct Decoding {
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    ~Decoding()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

// Plain data: a copy shares the same frame, so only the last holder frees it. Ownership goes from
// the decoder through Handover to rewrite().
struct Decoded {
    AVFrame *frame = nullptr; // owned
    std::int64_t pts = 0;     // microseconds from the clip's start
};

// The stream's pictures as they are shown, in YUV 4:2:0, each with its time from the first.
class Decoder {
public:
    explicit Decoder(const QString &path)
    {
        if (!m.packet || !m.frame)
            check(AVERROR(ENOMEM));
        // Read as what it is, an MP4 of ours, rather than as whatever its bytes look like.
        check(avformat_open_input(&m.format, NativeName::encode(path).constData(), av_find_input_format("mp4"), nullptr));
        check(avformat_find_stream_info(m.format, nullptr));
        m_stream = av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        check(m_stream);
        const AVStream *stream = m.format->streams[m_stream];
        const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            check(AVERROR_DECODER_NOT_FOUND);
        m.decoder = avcodec_alloc_context3(codec);
        if (!m.decoder)
            check(AVERROR(ENOMEM));
        check(avcodec_parameters_to_context(m.decoder, stream->codecpar));
        m.decoder->thread_count = 1;
        check(avcodec_open2(m.decoder, codec, nullptr));
        // toPicture() and fromPicture() index three 8-bit planes with chroma halved both ways, and
        // the encoder accepts nothing else.
        if (m.decoder->pix_fmt != AV_PIX_FMT_YUV420P)
            fail(QStringLiteral("в клипе не тот формат кадров"));
        m_timeBase = stream->time_base;
        size = QSize(stream->codecpar->width, stream->codecpar->height);
        // A clip without sound is fine: the index stays negative and the sound's description stays
        // empty.
        m_sound = av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_sound >= 0) {
            const AVCodecParameters *heard = m.format->streams[m_sound]->codecpar;
            sound.sampleRate = heard->sample_rate;
            sound.channels = heard->ch_layout.nb_channels;
            sound.extradata = QByteArray(reinterpret_cast<const char *>(heard->extradata), heard->extradata_size);
        }
        // The length the clip is shown for: its last picture stands until then.
        if (m.format->duration > 0)
            lengthMicros = av_rescale_q(m.format->duration, AVRational{1, AV_TIME_BASE}, micros);
    }

    // Calls `take` with each picture; it owns the frame from then on.
    template <typename Take> void run(Take take)
    {
        for (;;) {
            const int read = av_read_frame(m.format, m.packet);
            if (read == AVERROR_EOF)
                break;
            check(read);
            if (m.packet->stream_index == m_stream) {
                const int sent = avcodec_send_packet(m.decoder, m.packet);
                av_packet_unref(m.packet);
                check(sent);
                // Emptied after each packet, so that the decoder has room to accept the next one.
                receive(take);
            } else if (m.packet->stream_index == m_sound) {
                keepSound();
            } else {
                av_packet_unref(m.packet);
            }
        }
        // A null packet starts draining, which brings out the pictures the decoder still holds.
        check(avcodec_send_packet(m.decoder, nullptr));
        receive(take);
    }

    QSize size;
    std::int64_t lengthMicros = 0;
    // The sound's packets as they are, without their times until run() has finished.
    ClipSound sound;

    // Once run() has finished: the sound's packets at their times from the first picture, so
    // that the sound keeps to the pictures it was heard with.
    QList<EncodedPacket> soundPackets() const
    {
        QList<EncodedPacket> packets = m_soundPackets;
        // With no picture decoded there is nothing to count from, and the times stay as they are.
        // Otherwise a first picture at 40000 moves a sound at 64000 to 24000. The shift is made on
        // a copy, so a second call does not shift twice.
        const std::int64_t first =
            m_first == std::numeric_limits<std::int64_t>::min() ? 0 : av_rescale_q(m_first, m_timeBase, micros);
        for (EncodedPacket &packet : packets)
            packet.pts = packet.dts = packet.pts - first;
        return packets;
    }

private:
    // Keeps the stream's own times for now, since sound may arrive before the first picture has
    // set the starting point.
    void keepSound()
    {
        const AVRational base = m.format->streams[m_sound]->time_base;
        EncodedPacket packet;
        packet.data = QByteArray(reinterpret_cast<const char *>(m.packet->data), m.packet->size);
        packet.pts = av_rescale_q(m.packet->pts, base, micros);
        packet.duration = av_rescale_q(m.packet->duration, base, micros);
        packet.key = true;
        av_packet_unref(m.packet);
        m_soundPackets.append(std::move(packet));
    }

    template <typename Take> void receive(Take &take)
    {
        for (;;) {
            const int got = avcodec_receive_frame(m.decoder, m.frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            check(got);
            const std::int64_t pts = m.frame->best_effort_timestamp;
            if (m_first == std::numeric_limits<std::int64_t>::min())
                m_first = pts;
            // m.frame is filled again on the next round, so its buffers move into a new frame that
            // the taker can own.
            AVFrame *frame = av_frame_alloc();
            if (!frame)
                check(AVERROR(ENOMEM));
            av_frame_move_ref(frame, m.frame);
            // Counted from the first picture: in ticks of 1/90000, a first time of 3000 and a
            // present one of 6000 give 33333 microseconds.
            take(Decoded{frame, av_rescale_q(pts - m_first, m_timeBase, micros)});
        }
    }

    Decoding m;
    int m_stream = -1;
    int m_sound = -1;
    QList<EncodedPacket> m_soundPackets;
    AVRational m_timeBase{1, 1};
    // In the stream's time base; the smallest value means that no picture has come yet.
    std::int64_t m_first = std::numeric_limits<std::int64_t>::min();
};

// Decoded pictures handed from the decoding thread to the encoding one, a few at most.
class Handover {
public:
    // Frees the pictures that were still queued when the taker gave up.
    ~Handover()
    {
        for (Decoded &d : m_queue)
            av_frame_free(&d.frame);
    }

    // False once the taker has given up.
    bool put(Decoded decoded)
    {
        std::unique_lock lock(m_mutex);
        // Waiting on a full queue bounds the memory held in decoded pictures. Both sides wait on
        // the same condition, hence notify_all() throughout.
        m_wake.wait(lock, [this] { return m_abandoned || m_queue.size() < decodedAhead; });
        if (m_abandoned) {
            // A refused picture is freed here, so the caller has nothing left to free whichever
            // way put() ends.
            av_frame_free(&decoded.frame);
            return false;
        }
        m_queue.push_back(decoded);
        m_wake.notify_all();
        return true;
    }

    // Called after success too, with a null pointer, as this is what ends the taker's wait on an
    // empty queue.
    void finish(std::exception_ptr failure)
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_failure = failure;
        m_wake.notify_all();
    }

    void abandon()
    {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_wake.notify_all();
    }

    // The next picture, or none once the decoder has finished; rethrows its failure.
    std::optional<Decoded> take()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_finished || !m_queue.empty(); });
        // The queue is looked at before the failure, so pictures decoded ahead of an error are
        // still handed out.
        if (!m_queue.empty()) {
            const Decoded next = m_queue.front();
            m_queue.pop_front();
            m_wake.notify_all();
            return next;
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
        return std::nullopt;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Decoded> m_queue;
    bool m_finished = false;
    bool m_abandoned = false;
    std::exception_ptr m_failure;
};

} // namespace

void ClipRewriter::rewrite(const QString &from, const QString &to, const FrameFilter &filter)
{
    // As the encoder has it: only trouble is worth a line.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_WARNING); });
    Decoder decoder(from);
    if (!decoder.size.isValid())
        fail(QStringLiteral("в клипе нет видео"));
    // The encoder's rate is only its key frames' spacing; pictures keep the times they had.
    ClipEncoder encoder(decoder.size, 8'000'000, 30, ClipEncoder::Pace::Batch);
    // The whole clip has to be kept here, so both limits are set far beyond what a clip reaches.
    PacketRing ring(std::numeric_limits<std::int64_t>::max() / 4, std::numeric_limits<qint64>::max());
    ring.startRecording(encoder.videoSize(), encoder.extradata());
    const QList<QRect> parts = evenParts(filter, decoder.size);

    Handover handover;
    std::thread decoding([&] {
        std::exception_ptr failure;
        try {
            decoder.run([&](Decoded decoded) {
                // Throwing is the way out of run() once the taker has given up. The empty message
                // is not shown, as nobody calls take() any more.
                if (!handover.put(decoded))
                    throw Failure(QString());
            });
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is carried
            // over to take() instead.
            failure = std::current_exception();
        }
        handover.finish(failure);
    });
    // Declared after the handover and the thread, so it is destroyed before them, also when
    // filtering or encoding throws. Abandoning comes first: a decoder waiting on a full queue
    // would otherwise never wake, and join() would hang.
    const struct Joined {
        Handover &handover;
        std::thread &thread;
        ~Joined()
        {
            handover.abandon();
            thread.join();
        }
    } joined{handover, decoding};

    std::int64_t last = 0;
    while (const std::optional<Decoded> decoded = handover.take()) {
        AVFrame *frame = decoded->frame;
        // Frees the picture at the end of each round or on a throw; the encoder holds its own
        // reference for as long as it needs.
        const struct Freed {
            AVFrame *frame;
            ~Freed() { av_frame_free(&frame); }
        } freed{frame};
        // The decoder may still predict later pictures from these buffers, so painting on them
        // would spread the change. This copies them if they are shared, and is skipped when
        // nothing is painted.
        if (!parts.isEmpty())
            check(av_frame_make_writable(frame));
        // Parts are done in turn on the same frame, so one that overlaps an earlier part starts
        // from its filtered pixels.
        for (const QRect &part : parts) {
            QImage picture = toPicture(*frame, part);
            filter.apply(picture);
            fromPicture(picture, *frame, part);
        }
        for (EncodedPacket &packet : encoder.encode(*frame, decoded->pts))
            ring.append(std::move(packet));
        last = decoded->pts;
    }
    // At the batch pace the last few pictures are still inside the encoder and would be missing
    // from the clip.
    for (EncodedPacket &packet : encoder.flush())
        ring.append(std::move(packet));
    // The loop ended because take() returned nothing, so run() has finished and its sound packets
    // are complete.
    if (!decoder.sound.extradata.isEmpty()) {
        ring.startSound(decoder.sound.sampleRate, decoder.sound.channels, decoder.sound.extradata);
        for (EncodedPacket &packet : decoder.soundPackets())
            ring.appendSound(std::move(packet));
    }
    // The length is at least one microsecond past the last picture: with none given by the file
    // and a last time of 966667, it is 966668.
    ClipWriter::write(ring.clip(std::max(decoder.lengthMicros, last + 1)), to);
}

} // namespace kv
