#include "capture/CapturePlatform.h"

#include "capture/DBusInstanceChannel.h"
#include "capture/DesktopSession.h"
#include "capture/PortalScreenGrabber.h"
#include "capture/X11Connection.h"
#include "capture/X11Grabber.h"
#include "capture/X11Keys.h"
#include "capture/X11ScreenGrabber.h"
#include "capture/XcbGlobalShortcut.h"

#include <QGuiApplication>
#include <QWindow>

namespace kv {

// Where the windows are neither on X11 nor on Wayland (offscreen), the X11 grabber is the one
// that says so when asked to capture.
ScreenGrabber *makeScreenGrabber(QObject *parent)
{
    if (currentDesktopSession() == DesktopSession::Wayland)
        return new PortalScreenGrabber(parent);
    return new X11ScreenGrabber(parent);
}

// Not chosen by the session: the program's windows may be on Xwayland in a Wayland session,
// where the grab still reaches them while an X11 game has the focus.
GlobalShortcut *makeGlobalShortcut(QObject *parent)
{
    return new XcbGlobalShortcut(parent);
}

InstanceChannel *makeInstanceChannel(QObject *parent)
{
    return new DBusInstanceChannel(parent);
}

void requestCapture()
{
    DBusInstanceChannel::ask(QStringLiteral("Capture"),
                             QStringLiteral("kvetchpad: no Kvetchpad of this user has a bug list open to capture into"));
}

void requestClip()
{
    DBusInstanceChannel::ask(QStringLiteral("Clip"),
                             QStringLiteral("kvetchpad: no Kvetchpad of this user has a bug list open to save a clip into"));
}

bool canGrabKey(QKeyCombination keys)
{
    return x11Keys(keys).keysym != 0;
}

bool nativeDisplayReachable()
{
    return x11ServerReachable();
}

bool onWaylandSession()
{
    return currentDesktopSession() == DesktopSession::Wayland;
}

WId focusedForeignWindow()
{
    const std::uint32_t focused = X11Grabber::focusedWindow();
    if (focused == 0)
        return 0;
    QList<std::uint32_t> own;
    for (QWindow *window : QGuiApplication::allWindows())
        if (window->handle())
            own << std::uint32_t(window->winId());
    return X11Grabber::isAmong(focused, own) ? 0 : focused;
}

qint64 windowProcess(WId window)
{
    return X11Grabber::processOf(std::uint32_t(window));
}

} // namespace kv
