#include "capture/CapturePlatform.h"

#include "base/Failure.h"
#include "capture/ClosedInstanceChannel.h"
#include "capture/NoGlobalShortcut.h"
#include "capture/UnavailableScreenGrabber.h"

#include <windows.h>

// The Windows version does not capture the screen yet: the capture key, heard only inside the
// program's windows, tells the tester so, and no other run of the program can ask this one for
// anything.
namespace kv {

ScreenGrabber *makeScreenGrabber(QObject *parent)
{
    return new UnavailableScreenGrabber(parent);
}

GlobalShortcut *makeGlobalShortcut(QObject *parent)
{
    return new NoGlobalShortcut(parent);
}

InstanceChannel *makeInstanceChannel(QObject *parent)
{
    return new ClosedInstanceChannel(parent);
}

void requestCapture()
{
    throw Failure(QStringLiteral("kvetchpad: --capture is not available: the Windows version does not capture the screen yet"));
}

void requestClip()
{
    throw Failure(QStringLiteral("kvetchpad: --clip is not available: the Windows version has no replay clip yet"));
}

// Nothing is grabbed, so any key Qt can name works as the shortcut inside the windows.
bool canGrabKey(QKeyCombination)
{
    return true;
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
