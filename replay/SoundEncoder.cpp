/*
 * Turns chunks of interleaved float samples into AAC packets timed in microseconds. encode() sorts
 * samples into one queue per channel, sendPending() cuts the queues into frames of the encoder's
 * size, and receive() collects the packets that are ready. Packet times come from a running count
 * of samples since an origin, so the count and the queues have to grow together. flush() comes
 * last: it ends the encoder's stream, after which FFmpeg takes no more frames.
 */
#include "replay/SoundEncoder.h"

#include "base/Failure.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <algorithm>

namespace kv {

namespace {

constexpr std::int64_t second = 1'000'000;
// Longer than any clip: a longer pause is not filled in, the sound's count starts anew.
constexpr std::int64_t longestSilence = 120 * second;

[[noreturn]] void fail(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw Failure(QStringLiteral("Запись звука невозможна: %1").arg(QString::fromUtf8(text)));
}

} // namespace

// The queues are made before the arguments are checked, so a negative channel count is raised to 0
// here instead of becoming a huge vector size.
SoundEncoder::SoundEncoder(int sampleRate, int channels)
    : m_sampleRate(sampleRate), m_channels(channels), m_pending(std::size_t(std::max(channels, 0)))
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec || sampleRate <= 0 || channels <= 0 || channels > 8)
        fail(AVERROR(EINVAL));
    m_context = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    // A constructor that throws does not run the destructor, so whatever was allocated is released
    // by hand first.
    if (!m_context || !m_frame || !m_packet) {
        release();
        fail(AVERROR(ENOMEM));
    }
    m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_context->sample_rate = sampleRate;
    av_channel_layout_default(&m_context->ch_layout, channels);
    // 64,000 for mono, 128,000 for stereo and anything wider.
    m_context->bit_rate = 64'000 * std::min(channels, 2);
    // With microseconds as the time base, frame and packet times need no conversion.
    m_context->time_base = AVRational{1, int(second)};
    m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int err = avcodec_open2(m_context, codec, nullptr); err < 0) {
        release();
        fail(err);
    }
    m_frameSize = m_context->frame_size > 0 ? m_context->frame_size : 1024;
}

SoundEncoder::~SoundEncoder()
{
    release();
}

// Also serves a half-built encoder: FFmpeg's free functions accept null and reset the pointers.
void SoundEncoder::release()
{
    // Drained so that the encoder has nothing of its own queued when it is closed.
    if (m_context && m_packet && avcodec_is_open(m_context) && avcodec_send_frame(m_context, nullptr) >= 0)
        while (avcodec_receive_packet(m_context, m_packet) >= 0)
            av_packet_unref(m_packet);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

QByteArray SoundEncoder::extradata() const
{
    return QByteArray(reinterpret_cast<const char *>(m_context->extradata), m_context->extradata_size);
}

std::int64_t SoundEncoder::timeOf(std::int64_t sample) const
{
    // Computed from the whole count, so rounding does not add up: at 48,000 Hz sample 1024 is at
    // 21,333 and sample 3072 at exactly 64,000.
    return m_origin + sample * second / m_sampleRate;
}

QList<EncodedPacket> SoundEncoder::encode(const SoundChunk &chunk, std::int64_t pts)
{
    QList<EncodedPacket> packets;
    if (chunk.isEmpty() || chunk.channels != m_channels)
        return packets;
    const std::int64_t packetTime = std::int64_t(m_frameSize) * second / m_sampleRate;
    // Negative when the chunk is early; its samples are then simply appended.
    const std::int64_t late = m_origin < 0 ? 0 : pts - timeOf(m_counted);
    if (m_origin >= 0 && late > packetTime && late <= longestSilence) {
        // At 48,000 Hz with frames of 1024, a chunk 20,000 late is within a packet's 21,333 and
        // gets no silence; one 500,000 late gets 24,000 zeros per channel.
        const auto gap = std::size_t(late * m_sampleRate / second);
        for (std::vector<float> &channel : m_pending)
            channel.insert(channel.end(), gap, 0.0f);
        m_counted += std::int64_t(gap);
    } else if (m_origin < 0 || late > longestSilence) {
        // The old count's rest must go out before the origin changes, since its times are derived
        // from it.
        if (m_origin >= 0)
            sendPending(true, packets);
        m_origin = pts;
        m_counted = 0;
    }
    const long frames = chunk.frames();
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < m_channels; ++c)
            m_pending[std::size_t(c)].push_back(chunk.samples[std::size_t(i * m_channels + c)]);
    m_counted += frames;
    sendPending(false, packets);
    return packets;
}

QList<EncodedPacket> SoundEncoder::flush()
{
    QList<EncodedPacket> packets;
    if (m_origin >= 0)
        sendPending(true, packets);
    // End of file means the encoder was already flushed, which is no error.
    if (const int err = avcodec_send_frame(m_context, nullptr); err < 0 && err != AVERROR_EOF)
        fail(err);
    receive(packets);
    return packets;
}

// Whole packets of the pending samples; with `padded`, the rest too, filled out with silence.
void SoundEncoder::sendPending(bool padded, QList<EncodedPacket> &packets)
{
    std::size_t at = 0;
    const std::size_t held = m_pending.front().size();
    // The count includes what is still queued. With 2500 counted and queued, frames start at 0 and
    // 1024 and 452 samples stay; padding sends those with 572 zeros, which are not counted.
    const std::int64_t firstSample = m_counted - std::int64_t(held);
    while (held - at >= std::size_t(m_frameSize) || (padded && at < held)) {
        const std::size_t count = std::min(held - at, std::size_t(m_frameSize));
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = m_sampleRate;
        m_frame->nb_samples = m_frameSize;
        av_channel_layout_copy(&m_frame->ch_layout, &m_context->ch_layout);
        if (int err = av_frame_get_buffer(m_frame, 0); err < 0)
            fail(err);
        for (int c = 0; c < m_channels; ++c) {
            auto *into = reinterpret_cast<float *>(m_frame->extended_data[c]);
            const std::vector<float> &from = m_pending[std::size_t(c)];
            std::copy_n(from.begin() + std::ptrdiff_t(at), count, into);
            std::fill(into + count, into + m_frameSize, 0.0f);
        }
        m_frame->pts = timeOf(firstSample + std::int64_t(at));
        const int err = avcodec_send_frame(m_context, m_frame);
        // Unreferencing also clears the frame's fields, so each round sets them again before
        // asking for a buffer.
        av_frame_unref(m_frame);
        if (err < 0)
            fail(err);
        receive(packets);
        at += count;
    }
    for (std::vector<float> &channel : m_pending)
        channel.erase(channel.begin(), channel.begin() + std::ptrdiff_t(at));
}

void SoundEncoder::receive(QList<EncodedPacket> &packets)
{
    for (;;) {
        const int err = avcodec_receive_packet(m_context, m_packet);
        // The encoder wants more input or is drained; one frame sent need not yield one packet.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            break;
        if (err < 0)
            fail(err);
        EncodedPacket packet;
        // Copies the bytes, as the packet is unreferenced below.
        packet.data = QByteArray(reinterpret_cast<const char *>(m_packet->data), m_packet->size);
        packet.pts = m_packet->pts;
        packet.dts = m_packet->dts;
        packet.duration = m_packet->duration > 0 ? m_packet->duration : std::int64_t(m_frameSize) * second / m_sampleRate;
        packet.key = true;
        packets.append(std::move(packet));
        av_packet_unref(m_packet);
    }
}

} // namespace kv
