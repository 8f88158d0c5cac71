#pragma once

#include "replay/ScreenCastSource.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kv {

class PipeWireStream;
class PortalScreenCast;

// The desktop's screen on a Wayland session, through the ScreenCast portal and PipeWire. The
// portal is asked on the event loop of the thread the object lives on (start()); until it has
// answered, next() has no pictures; when the tester or the desktop refuses, next() throws the
// refusal. Each picture PipeWire delivers replaces the one before: a reader that falls behind
// gets the newest.
class PortalFrameSource final : public QObject, public ScreenCastSource {
    Q_OBJECT

public:
    explicit PortalFrameSource(QObject *parent = nullptr,
                               const QString &service = QStringLiteral("org.freedesktop.portal.Desktop"));
    ~PortalFrameSource() override;

    // Asks the portal once; later calls do nothing.
    void start() override;

    QImage next(std::chrono::milliseconds timeout) override;
    void interrupt() override;
    // Whether the cast was refused or the desktop ended it: this source gives no more pictures.
    bool ended() override;

private:
    void stream(int fd, quint32 node);
    void end(const QString &message);

    PortalScreenCast *m_portal = nullptr;
    std::unique_ptr<PipeWireStream> m_stream;
    bool m_started = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QImage m_latest;
    std::uint64_t m_number = 0;
    std::uint64_t m_seen = 0;
    bool m_interrupted = false;
    QString m_ended;
};

} // namespace kv
