#include "capture/CapturePlatform.h"

#include "capture/Win32GlobalShortcut.h"
#include "capture/Win32InstanceChannel.h"
#include "capture/Win32Keys.h"
#include "capture/Win32ScreenGrabber.h"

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

WId focusedForeignWindow()
{
    return 0;
}

qint64 windowProcess(WId)
{
    return 0;
}

} // namespace kv
