/*
 * Keeps the latest encoded pictures and sound within a length and a byte limit, and cuts clips out
 * of them. Pictures are held in groups from one key frame to the next, so whatever is dropped, the
 * rest can still be decoded. Both append methods add to m_bytes and then trim through
 * keepToBounds(). clip() copies shared pointers, so a clip stays whole when the ring later drops
 * its packets.
 */
#include "replay/PacketRing.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kv {

namespace {

// A picture at 30/s, the recorder's highest rate.
constexpr std::int64_t shortestLastShowing = 33'333;

} // namespace

PacketRing::PacketRing(std::int64_t lengthMicros, qint64 maxBytes) : m_length(lengthMicros), m_maxBytes(maxBytes) {}

void PacketRing::startRecording(QSize videoSize, QByteArray extradata)
{
    while (!m_groups.empty())
        dropFront();
    m_lastFrame = QImage();
    m_lastShowing = nothingShown;
    m_videoSize = videoSize;
    m_extradata = std::move(extradata);
}

void PacketRing::startSound(int sampleRate, int channels, QByteArray extradata)
{
    // A bound above the packets' times empties the queue and takes their bytes off m_bytes.
    dropOldSound(std::numeric_limits<std::int64_t>::max());
    m_soundFormat.sampleRate = sampleRate;
    m_soundFormat.channels = channels;
    m_soundFormat.extradata = std::move(extradata);
}

void PacketRing::clear()
{
    m_groups.clear();
    m_sound.clear();
    m_soundFormat = ClipSound();
    m_bytes = 0;
    m_lastFrame = QImage();
    m_lastShowing = nothingShown;
}

void PacketRing::dropOldSound(std::int64_t before)
{
    while (!m_sound.empty() && m_sound.front()->pts < before) {
        m_bytes -= m_sound.front()->data.size();
        m_sound.pop_front();
    }
}

// Sound is dropped with the pictures of its time; without pictures it keeps to the length on
// its own. When it alone is over the bytes, its oldest goes.
void PacketRing::keepToBounds()
{
    const std::int64_t newest = std::max(m_groups.empty() ? 0 : m_groups.back().packets.constLast()->pts,
                                         m_sound.empty() ? 0 : m_sound.back()->pts);
    // The front group goes only when the next one alone reaches back far enough. With a length of
    // 30 s and the newest packet at 100 s, that is once the second group starts at 70 s or
    // earlier.
    while (m_groups.size() > 1 && m_groups[1].start() <= newest - m_length)
        dropFront();
    // Here even the last group may go; append() then refuses packets until a key frame opens a new
    // one.
    while (!m_groups.empty() && m_bytes > m_maxBytes)
        dropFront();
    dropOldSound(m_groups.empty() ? newest - m_length : m_groups.front().start());
    // dropOldSound() compares with less-than, so one more than the front's time is needed to drop
    // the front itself.
    while (!m_sound.empty() && m_bytes > m_maxBytes)
        dropOldSound(m_sound.front()->pts + 1);
}

void PacketRing::appendSound(EncodedPacket packet)
{
    m_bytes += packet.data.size();
    m_sound.push_back(std::make_shared<const EncodedPacket>(std::move(packet)));
    keepToBounds();
}

void PacketRing::dropFront()
{
    m_bytes -= m_groups.front().bytes;
    m_groups.pop_front();
}

void PacketRing::append(EncodedPacket packet)
{
    if (packet.key)
        m_groups.emplace_back();
    else if (m_groups.empty())
        return;
    // Taken before the packet is moved from.
    const qint64 size = packet.data.size();
    Group &group = m_groups.back();
    group.packets.append(std::make_shared<const EncodedPacket>(std::move(packet)));
    group.bytes += size;
    m_bytes += size;
    keepToBounds();
}

ReplayClip PacketRing::clip(std::int64_t end) const
{
    ReplayClip clip;
    if (m_groups.empty())
        return clip;
    const std::int64_t newest = m_groups.back().packets.constLast()->pts;
    // With the newest picture at 100000000 and an end of 100010000, the clip ends at 100033333.
    clip.endMicros = std::max(end, newest + shortestLastShowing);
    clip.startMicros = std::max(clip.endMicros - m_length, m_groups.front().start());
    clip.size = m_videoSize;
    clip.extradata = m_extradata;
    clip.lastFrame = m_lastFrame;
    // The last group starting at or before the clip's start is where decoding must begin. The
    // start is never earlier than the front group's, so the front always qualifies.
    auto first = m_groups.begin();
    for (auto group = m_groups.begin(); group != m_groups.end() && group->start() <= clip.startMicros; ++group)
        first = group;
    for (auto group = first; group != m_groups.end(); ++group)
        clip.packets += group->packets;
    // The picture on screen at the start is the newest one at or before it; those before only
    // lead the decoder there and are never seen. Pictures come in the order of their times.
    std::int64_t onScreenAtStart = clip.packets.constFirst()->pts;
    for (const std::shared_ptr<const EncodedPacket> &packet : std::as_const(first->packets))
        if (packet->pts <= clip.startMicros)
            onScreenAtStart = std::max(onScreenAtStart, packet->pts);
    // A picture marked before the one on screen at the start is never seen, so it does not count.
    // With nothing marked, m_lastShowing is the lowest value and the clip is blank.
    clip.blank = m_lastShowing < onScreenAtStart;
    if (!m_sound.empty()) {
        clip.sound = m_soundFormat;
        for (const std::shared_ptr<const EncodedPacket> &packet : m_sound)
            if (packet->pts >= clip.startMicros && packet->pts + packet->duration <= clip.endMicros)
                clip.sound.packets.append(packet);
    }
    return clip;
}

} // namespace kv
