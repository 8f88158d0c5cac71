#pragma once

#include <QString>

namespace kv {

// The two ways a program may read the screen of a Linux desktop: by itself from the X server,
// or by asking the desktop's portal on Wayland.
enum class DesktopSession { X11, Wayland };

// A Wayland session counts as one even where the windows are shown through Xwayland: the X
// server there sees only the X clients, so the game would be missing from what it reads.
DesktopSession desktopSession(const QString &platformName, const QString &xdgSessionType,
                              const QString &waylandDisplay);
// The session of this run, from Qt's platform and the environment. Needs a QGuiApplication.
DesktopSession currentDesktopSession();

} // namespace kv
