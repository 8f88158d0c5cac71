/*
 * Passes one capture at a time to the portal and hands its picture to deliver().
 */
#include "capture/PortalScreenGrabber.h"

#include "capture/PortalScreenshot.h"

namespace kv {

PortalScreenGrabber::PortalScreenGrabber(QObject *parent)
    : ScreenGrabber(parent), m_portal(new PortalScreenshot(this))
{
    connect(m_portal, &PortalScreenshot::taken, this, [this](const QImage &image) {
        // Cleared before the outcome is signalled, so that a slot may ask for the next capture at
        // once.
        m_busy = false;
        deliver(image);
    });
    connect(m_portal, &PortalScreenshot::failed, this, [this](const QString &message) {
        m_busy = false;
        Q_EMIT failed(message);
    });
}

void PortalScreenGrabber::capture()
{
    if (m_busy)
        return;
    m_busy = true;
    m_portal->request();
}

} // namespace kv
