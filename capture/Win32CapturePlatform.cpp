#include "capture/CapturePlatform.h"

#include "base/Failure.h"
#include "capture/ClosedInstanceChannel.h"
#include "capture/NoGlobalShortcut.h"
#include "capture/UnavailableScreenGrabber.h"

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

WId focusedForeignWindow()
{
    return 0;
}

qint64 windowProcess(WId)
{
    return 0;
}

} // namespace kv
