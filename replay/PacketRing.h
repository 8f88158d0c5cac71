#pragma once

#include "replay/ReplayClip.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <cstdint>
#include <deque>
#include <memory>

namespace kv {

// The encoded packets of the last seconds, in groups that each start with a key frame. Only the
// latest stretch (one picture size, one encoder) is kept: a clip cannot cross a change of size.
// Whole groups are dropped from the front while the rest still reaches back `length` from the
// newest packet, and while more than `maxBytes` are held. A single group larger than
// `maxBytes` is dropped too, and packets are then refused until the next key frame.
// Not thread-safe; the recorder guards it.
class PacketRing {
public:
    PacketRing(std::int64_t lengthMicros, qint64 maxBytes);

    // Drops everything held and starts a stretch whose packets the given extradata decodes.
    void startStretch(QSize videoSize, QByteArray extradata);
    // A packet that is not a key frame is refused when no group is open.
    void append(EncodedPacket packet);
    void setLastFrame(const QImage &picture) { m_lastFrame = picture; }
    void clear();

    // The packets from the key frame at or before (newest - length) to the newest.
    ReplayClip clip() const;
    std::int64_t heldMicros() const;
    qint64 heldBytes() const { return m_bytes; }

private:
    struct Group {
        QList<std::shared_ptr<const EncodedPacket>> packets;
        qint64 bytes = 0;
        std::int64_t start() const { return packets.constFirst()->pts; }
    };
    void dropFront();

    std::int64_t m_length;
    qint64 m_maxBytes;
    QSize m_videoSize;
    QByteArray m_extradata;
    std::deque<Group> m_groups;
    qint64 m_bytes = 0;
    QImage m_lastFrame;
};

} // namespace kv
