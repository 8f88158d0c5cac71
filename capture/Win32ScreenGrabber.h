#pragma once

#include "capture/ScreenGrabber.h"

namespace kv {

// The screenshot on Windows: the client area of the foreground window (the game), within the
// monitor that holds it, read by the first method that gives more than black — Windows Graphics
// Capture, PrintWindow, then the screen itself. With the focus in one of the program's own
// windows, the monitor under the pointer with those windows off the screen. No window of the
// program is ever in the picture.
class Win32ScreenGrabber : public ScreenGrabber {
    Q_OBJECT
public:
    using ScreenGrabber::ScreenGrabber;

    void capture() override;

private:
    bool m_busy = false;
};

} // namespace kv
