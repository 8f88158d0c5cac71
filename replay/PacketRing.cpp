/*
 * Keeps encoded packets in groups that open with a key frame, so that dropping whole groups from
 * the front leaves a start that decodes. append() adds and trims, clip() selects from what is
 * left, and m_bytes follows each addition and drop.
 */
#include "replay/PacketRing.h"

#include <utility>

namespace kv {

PacketRing::PacketRing(std::int64_t lengthMicros, qint64 maxBytes) : m_length(lengthMicros), m_maxBytes(maxBytes) {}

void PacketRing::startStretch(QSize videoSize, QByteArray extradata)
{
    clear();
    m_videoSize = videoSize;
    m_extradata = std::move(extradata);
}

void PacketRing::clear()
{
    m_groups.clear();
    m_bytes = 0;
    m_lastFrame = QImage();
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
    // Taken before the packet is moved from below.
    const qint64 size = packet.data.size();
    Group &group = m_groups.back();
    group.packets.append(std::make_shared<const EncodedPacket>(std::move(packet)));
    group.bytes += size;
    m_bytes += size;

    const std::int64_t newest = group.packets.constLast()->pts;
    // The front group goes only when the next one reaches back far enough. With a length of 10 s,
    // the newest at 25 s and groups at 8, 14 and 20 s, 14 <= 15 drops the first and 20 > 15 stops.
    while (m_groups.size() > 1 && m_groups[1].start() <= newest - m_length)
        dropFront();
    while (!m_groups.empty() && m_bytes > m_maxBytes)
        dropFront();
}

std::int64_t PacketRing::heldMicros() const
{
    return m_groups.empty() ? 0 : clip().durationMicros();
}

ReplayClip PacketRing::clip() const
{
    ReplayClip clip;
    if (m_groups.empty())
        return clip;
    clip.size = m_videoSize;
    clip.extradata = m_extradata;
    clip.lastFrame = m_lastFrame;
    const std::int64_t from = m_groups.back().packets.constLast()->pts - m_length;
    auto first = m_groups.begin();
    for (auto group = m_groups.begin(); group != m_groups.end() && group->start() <= from; ++group)
        first = group;
    for (auto group = first; group != m_groups.end(); ++group)
        clip.packets += group->packets;
    return clip;
}

} // namespace kv
