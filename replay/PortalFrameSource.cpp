/*
 * Passes pictures from PipeWire's thread to a reader in next() through a single slot guarded by
 * m_mutex. The portal's grant starts the stream; a new picture overwrites m_latest and raises
 * m_number, which next() compares with m_seen. Refusals, stream failures and session closings meet
 * in end(), which also wakes the reader.
 */
#include "replay/PortalFrameSource.h"

#include "base/Failure.h"
#include "replay/PipeWireStream.h"
#include "replay/PortalScreenCast.h"

namespace kv {

PortalFrameSource::PortalFrameSource(QObject *parent, const QString &service)
    : QObject(parent), m_portal(new PortalScreenCast(this, service))
{
    connect(m_portal, &PortalScreenCast::granted, this, &PortalFrameSource::stream);
    connect(m_portal, &PortalScreenCast::refused, this, &PortalFrameSource::end);
    connect(m_portal, &PortalScreenCast::ended, this, &PortalFrameSource::end);
}

// The stream goes first: its thread calls back into this object until it is stopped.
PortalFrameSource::~PortalFrameSource()
{
    m_stream.reset();
}

void PortalFrameSource::start()
{
    if (m_started)
        return;
    m_started = true;
    m_portal->start();
}

void PortalFrameSource::stream(int fd, quint32 node)
{
    try {
        m_stream = std::make_unique<PipeWireStream>(
            fd, node,
            [this](QImage picture) {
                {
                    const std::lock_guard lock(m_mutex);
                    m_latest = std::move(picture);
                    ++m_number;
                }
                m_changed.notify_all();
            },
            [this](const QString &message) { end(message); });
    } catch (const Failure &failure) {
        end(failure.message());
    }
}

void PortalFrameSource::end(const QString &message)
{
    {
        const std::lock_guard lock(m_mutex);
        // The first message stays, so a closing that follows a failure does not hide the cause.
        if (m_ended.isEmpty())
            m_ended = message;
    }
    m_changed.notify_all();
}

QImage PortalFrameSource::next(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [this] { return m_interrupted || m_number > m_seen || !m_ended.isEmpty(); });
    // Comes before the interrupt and any unread picture, and is not reset: later calls throw too.
    if (!m_ended.isEmpty())
        throw Failure(m_ended);
    if (m_interrupted) {
        // Used up here. An interrupt made while nobody waits ends the following call instead.
        m_interrupted = false;
        return {};
    }
    if (m_number <= m_seen)
        return {};
    // With 4 seen and 7 delivered, 5 and 6 are skipped.
    m_seen = m_number;
    return m_latest;
}

bool PortalFrameSource::ended()
{
    const std::lock_guard lock(m_mutex);
    return !m_ended.isEmpty();
}

void PortalFrameSource::interrupt()
{
    {
        const std::lock_guard lock(m_mutex);
        m_interrupted = true;
    }
    m_changed.notify_all();
}

} // namespace kv
