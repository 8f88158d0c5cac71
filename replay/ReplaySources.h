#pragma once

#include <memory>

namespace kv {

class ScreenCastSource;
class SoundSource;
class WindowFrameSource;

// Where the module's recordings read pictures and sound on the system it is built for. Each
// throws Failure with the tester's message when the system has no such source.
namespace ReplaySources {

// The game's window: X11FrameSource on the X display of $DISPLAY, Win32FrameSource on Windows.
std::unique_ptr<WindowFrameSource> window();
// The desktop's screen cast (PortalFrameSource), on the calling thread's event loop.
std::unique_ptr<ScreenCastSource> screenCast();
// The sound recorded beside the pictures; one that only says why there is none where the
// system's sound cannot be recorded yet.
std::unique_ptr<SoundSource> sound();

} // namespace ReplaySources

} // namespace kv
