#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <cstdint>
#include <memory>

namespace kv {

// One encoded H.264 picture as the encoder gave it (Annex B or AVCC as the stream's
// extradata says), with its time in microseconds since the recording began.
struct EncodedPacket {
    QByteArray data;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    bool key = false;
};

// What the ring hands out for a clip: the packets of one stretch of the recording (one picture
// size, one encoder), starting with a key frame, shared with the ring rather than copied.
struct ReplayClip {
    QSize size;
    QByteArray extradata; // the encoder's SPS/PPS, as the MP4 writer needs them
    QList<std::shared_ptr<const EncodedPacket>> packets;
    // The last picture the clip shows, for a bug that has no screenshot of its own.
    QImage lastFrame;

    bool isEmpty() const { return packets.isEmpty(); }
    // From the first packet's time to the end of the last one's.
    std::int64_t durationMicros() const;
};

} // namespace kv
