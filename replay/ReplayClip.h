#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <cstdint>
#include <memory>

namespace kv {

// One encoded H.264 picture as the encoder gave it (Annex B or AVCC as the stream's
// extradata says), or one packet of AAC, with its time in microseconds since the recording began.
struct EncodedPacket {
    QByteArray data;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::int64_t duration = 0; // sound only: a picture lasts until the next
    bool key = false;
};

// The sound of a clip: AAC packets, none before the clip's start nor ending after its end, so
// that the sound's track is no longer than the pictures'.
struct ClipSound {
    int sampleRate = 0;
    int channels = 0;
    QByteArray extradata; // the encoder's AudioSpecificConfig
    QList<std::shared_ptr<const EncodedPacket>> packets;

    bool isEmpty() const { return packets.isEmpty(); }
};

// What the ring hands out for a clip: the packets of the recording from the key frame at or
// before the clip's start, shared with the ring rather than copied, and the stretch of time the
// clip shows. The packets before `startMicros` only lead the decoder up to it; the last picture
// stays on until `endMicros`, the moment the clip was asked for, however long the window went
// without drawing.
struct ReplayClip {
    QSize size;
    QByteArray extradata; // the encoder's SPS/PPS, as the MP4 writer needs them
    QList<std::shared_ptr<const EncodedPacket>> packets;
    std::int64_t startMicros = 0;
    std::int64_t endMicros = 0;
    // The last picture the clip shows, for a bug that has no screenshot of its own.
    QImage lastFrame;
    // Every picture the clip shows is blank (BlankPicture): all one colour, perhaps but the
    // pointer. Such a clip shows the tester nothing of the game.
    bool blank = false;
    ClipSound sound; // empty when the recording has none

    bool isEmpty() const { return packets.isEmpty(); }
    std::int64_t durationMicros() const { return isEmpty() ? 0 : endMicros - startMicros; }
};

} // namespace kv
