#pragma once

#include "replay/ReplayClip.h"
#include "replay/SoundSource.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kv {

// AAC (FFmpeg's own encoder, which every browser's MP4 plays) of one sound format for the whole
// of a recording. Chunks come with the time of their first sample in microseconds on the
// recording's clock; the samples are counted on from the first chunk's time, so that the
// source's own jitter does not move the sound. A chunk later than that count by more than a
// packet's worth (the game was silent and its stream stopped) is preceded by silence, as a
// track of an MP4 has no gaps; after a pause longer than any clip the count starts anew.
class SoundEncoder {
public:
    // Throws Failure when the encoder refuses the format.
    SoundEncoder(int sampleRate, int channels);
    ~SoundEncoder();
    SoundEncoder(const SoundEncoder &) = delete;
    SoundEncoder &operator=(const SoundEncoder &) = delete;

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    // The AudioSpecificConfig, kept out of the packets for the MP4 header.
    QByteArray extradata() const;

    // Packets of AAC, each with its time and duration in microseconds, as whole packets fill.
    QList<EncodedPacket> encode(const SoundChunk &chunk, std::int64_t pts);
    QList<EncodedPacket> flush();

private:
    void sendPending(bool padded, QList<EncodedPacket> &packets);
    void receive(QList<EncodedPacket> &packets);
    std::int64_t timeOf(std::int64_t sample) const;
    void release();

    int m_sampleRate;
    int m_channels;
    int m_frameSize = 1024;
    AVCodecContext *m_context = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    std::vector<std::vector<float>> m_pending; // per channel
    std::int64_t m_origin = -1;  // the time of sample 0 of the current count
    std::int64_t m_counted = 0;  // samples sent or pending since then
};

} // namespace kv
