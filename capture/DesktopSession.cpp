/*
 * Treats the session as Wayland when any one of three signs says so, else as X11. Platform "xcb"
 * with WAYLAND_DISPLAY "wayland-0" is thus Wayland; "offscreen" with both variables empty is X11.
 */
#include "capture/DesktopSession.h"

#include <QGuiApplication>

namespace kv {

DesktopSession desktopSession(const QString &platformName, const QString &xdgSessionType,
                              const QString &waylandDisplay)
{
    const bool wayland = platformName.startsWith(QLatin1String("wayland"))
        || xdgSessionType == QLatin1String("wayland") || !waylandDisplay.isEmpty();
    return wayland ? DesktopSession::Wayland : DesktopSession::X11;
}

DesktopSession currentDesktopSession()
{
    return desktopSession(QGuiApplication::platformName(), qEnvironmentVariable("XDG_SESSION_TYPE"),
                          qEnvironmentVariable("WAYLAND_DISPLAY"));
}

} // namespace kv
