#include "replay/PacketRing.h"

#include <algorithm>
#include <utility>

namespace kv {

namespace {

// A picture at 30/s, the recorder's highest rate.
constexpr std::int64_t shortestLastShowing = 33'333;

} // namespace

PacketRing::PacketRing(std::int64_t lengthMicros, qint64 maxBytes) : m_length(lengthMicros), m_maxBytes(maxBytes) {}

void PacketRing::startRecording(QSize videoSize, QByteArray extradata)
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
    const qint64 size = packet.data.size();
    Group &group = m_groups.back();
    group.packets.append(std::make_shared<const EncodedPacket>(std::move(packet)));
    group.bytes += size;
    m_bytes += size;

    const std::int64_t newest = group.packets.constLast()->pts;
    while (m_groups.size() > 1 && m_groups[1].start() <= newest - m_length)
        dropFront();
    while (!m_groups.empty() && m_bytes > m_maxBytes)
        dropFront();
}

ReplayClip PacketRing::clip(std::int64_t end) const
{
    ReplayClip clip;
    if (m_groups.empty())
        return clip;
    const std::int64_t newest = m_groups.back().packets.constLast()->pts;
    clip.endMicros = std::max(end, newest + shortestLastShowing);
    clip.startMicros = std::max(clip.endMicros - m_length, m_groups.front().start());
    clip.size = m_videoSize;
    clip.extradata = m_extradata;
    clip.lastFrame = m_lastFrame;
    auto first = m_groups.begin();
    for (auto group = m_groups.begin(); group != m_groups.end() && group->start() <= clip.startMicros; ++group)
        first = group;
    for (auto group = first; group != m_groups.end(); ++group)
        clip.packets += group->packets;
    return clip;
}

} // namespace kv
