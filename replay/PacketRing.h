#pragma once

#include "replay/ReplayClip.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>

namespace kv {

// The encoded packets of the last seconds of one recording (one encoder, one picture size), in
// groups that each start with a key frame. Whole groups are dropped from the front while the
// rest still reaches back `length` from the newest packet, and while more than `maxBytes` are
// held. A single group larger than `maxBytes` is dropped too, and packets are then refused
// until the next key frame. The sound's packets count towards `maxBytes` as well, and go with
// the pictures: none is kept from before the first group held. Times are microseconds on the
// recording's clock.
// Not thread-safe; the recorder guards it.
class PacketRing {
public:
    PacketRing(std::int64_t lengthMicros, qint64 maxBytes);

    // Drops the pictures held and starts a recording whose packets the given extradata decodes.
    // The sound held is kept: it may have started before the first picture came.
    void startRecording(QSize videoSize, QByteArray extradata);
    // A packet that is not a key frame is refused when no group is open.
    void append(EncodedPacket packet);
    // Drops the sound held; the packets that follow are of this format.
    void startSound(int sampleRate, int channels, QByteArray extradata);
    // Packets in the order of their times.
    void appendSound(EncodedPacket packet);
    void setLastFrame(const QImage &picture) { m_lastFrame = picture; }
    // The picture of the packet at `pts` shows something: it is not blank. A clip whose pictures
    // on screen include none so marked is a blank one.
    void markShowing(std::int64_t pts) { m_lastShowing = std::max(m_lastShowing, pts); }
    void clear();

    // The clip asked for at `end`: `length` up to then, or all that is held when that is less.
    // The newest picture is shown for at least a thirtieth of a second, so that a clip asked for
    // just as a picture came still shows it: the end moves on then, and the start with it.
    ReplayClip clip(std::int64_t end) const;
    // How long a clip asked for at `now` would be.
    std::int64_t heldMicros(std::int64_t now) const { return clip(now).durationMicros(); }
    qint64 heldBytes() const { return m_bytes; }

private:
    static constexpr std::int64_t nothingShown = std::numeric_limits<std::int64_t>::min();
    struct Group {
        QList<std::shared_ptr<const EncodedPacket>> packets;
        qint64 bytes = 0;
        std::int64_t start() const { return packets.constFirst()->pts; }
    };
    void dropFront();
    void keepToBounds();
    void dropOldSound(std::int64_t before);

    std::int64_t m_length;
    qint64 m_maxBytes;
    QSize m_videoSize;
    QByteArray m_extradata;
    std::deque<Group> m_groups;
    qint64 m_bytes = 0;
    QImage m_lastFrame;
    std::int64_t m_lastShowing = nothingShown;
    ClipSound m_soundFormat; // without packets
    std::deque<std::shared_ptr<const EncodedPacket>> m_sound;
};

} // namespace kv
