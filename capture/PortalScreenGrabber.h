#pragma once

#include "capture/ScreenGrabber.h"

namespace kv {

class PortalScreenshot;

// The screenshot on a Wayland session, where no program may read the screen itself: the desktop
// portal's picture of the output. The answer comes when the desktop gives it, maybe after the
// tester confirmed it there.
class PortalScreenGrabber : public ScreenGrabber {
    Q_OBJECT
public:
    explicit PortalScreenGrabber(QObject *parent = nullptr);

    void capture() override;

private:
    PortalScreenshot *m_portal;
    bool m_busy = false;
};

} // namespace kv
