#pragma once

#include <QKeyCombination>

#include <qwindowdefs.h>

class QObject;

namespace kv {

class GlobalShortcut;
class InstanceChannel;
class ScreenGrabber;

// The one place that knows which desktop the program runs on: the rest of the program asks here
// for the screen capture, the global key and the channel between runs of the program, and gets
// what this desktop offers. Each is a child of `parent`.
ScreenGrabber *makeScreenGrabber(QObject *parent);
GlobalShortcut *makeGlobalShortcut(QObject *parent);
InstanceChannel *makeInstanceChannel(QObject *parent);

// `kvetchpad --capture`: asks the running program with a list open to capture and waits for
// the answer. Throws Failure with a line for standard error when there is none or it failed.
// Needs a QCoreApplication.
void requestCapture();
// `kvetchpad --clip`: the same for saving the replay clip into the bug on screen.
void requestClip();

// Whether the global key can be `keys` on this desktop: it knows the key by a code of its own.
bool canGrabKey(QKeyCombination keys);

// Whether the platform's own display takes the program's windows (on Linux the X server that
// DISPLAY names), asked before there is a QApplication, which would abort without one.
bool nativeDisplayReachable();

// Whether the program runs in a Wayland session, where only the desktop's portals read the screen.
bool onWaylandSession();

// The window with the input focus when it is none of the program's own: the game, which the
// replay follows. 0 when the focus is nowhere or the desktop does not tell.
WId focusedForeignWindow();
// The process that owns a window of another program, whose sound the replay records; 0 when
// the window does not say.
qint64 windowProcess(WId window);

} // namespace kv
