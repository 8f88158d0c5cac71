#include "capture/CapturePlatform.h"

#include "capture/Win32GlobalShortcut.h"
#include "capture/Win32InstanceChannel.h"
#include "capture/Win32Keys.h"
#include "capture/Win32ScreenGrabber.h"

#include <windows.h>

namespace kv {

ScreenGrabber *makeScreenGrabber(QObject *parent)
{
    return new Win32ScreenGrabber(parent);
}

GlobalShortcut *makeGlobalShortcut(QObject *parent)
{
    return new Win32GlobalShortcut(parent);
}

InstanceChannel *makeInstanceChannel(QObject *parent)
{
    return new Win32InstanceChannel(parent);
}

void requestCapture()
{
    Win32InstanceChannel::ask(QStringLiteral("Capture"),
                              QStringLiteral("kvetchpad: no Kvetchpad of this user has a bug list open to capture into"));
}

void requestClip()
{
    Win32InstanceChannel::ask(QStringLiteral("Clip"),
                              QStringLiteral("kvetchpad: no Kvetchpad of this user has a bug list open to save a clip into"));
}

bool canGrabKey(QKeyCombination keys)
{
    return win32Keys(keys).virtualKey != 0;
}

// Qt's Windows platform needs no display server to be reached.
bool nativeDisplayReachable()
{
    return true;
}

bool onWaylandSession()
{
    return false;
}

// The foreground window, unless this process owns it: every window of the program is its own,
// so none of them is ever taken for the game. The desktop itself is no game either.
WId focusedForeignWindow()
{
    HWND focused = GetForegroundWindow();
    if (!focused || focused == GetDesktopWindow() || focused == GetShellWindow())
        return 0;
    DWORD process = 0;
    GetWindowThreadProcessId(focused, &process);
    if (process == 0 || process == GetCurrentProcessId())
        return 0;
    return WId(focused);
}

qint64 windowProcess(WId window)
{
    DWORD process = 0;
    if (!window || !GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &process))
        return 0;
    return qint64(process);
}

} // namespace kv
