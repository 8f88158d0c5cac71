#pragma once

#include "capture/ScreenGrabber.h"

#include <QList>

class QWindow;

namespace kv {

// The screenshot read from the X server: the contents of the window with the focus (the game),
// at its real pixel size, within the monitor that holds it; with the focus in one of the
// program's own windows, the monitor under the pointer with those windows hidden while it is
// read. No window of the program is ever in the picture: where one lies over the game's window,
// its tool tips are hidden for the moment and its windows make the capture fail.
class X11ScreenGrabber : public ScreenGrabber {
    Q_OBJECT
public:
    using ScreenGrabber::ScreenGrabber;

    void capture() override;

private:
    void captureX11();
    void grabOwnScreen();
    bool hide(const QList<QWindow *> &windows);
    void show(const QList<QWindow *> &windows);

    bool m_busy = false;
};

} // namespace kv
