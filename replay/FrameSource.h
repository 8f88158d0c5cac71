#pragma once

#include <QImage>

#include <chrono>

namespace kv {

// Where the rolling clip's pictures come from: the game's window on X11, the desktop's screen
// cast on Wayland. Read on the recorder's capture thread only, never on the interface thread.
class FrameSource {
public:
    virtual ~FrameSource() = default;

    // Waits until the recorded picture has changed since the last call, or until `timeout`
    // passes, and returns the picture then (RGB32 or ARGB32, any size; one of another size than
    // the recording's first is fitted into the clip's). A null image when nothing can be
    // recorded now (no window, the window is gone or not mapped), after the timeout or an
    // interrupt(): the clip holds the last picture meanwhile.
    // Throws Failure with a message for the window when the source is broken for good.
    virtual QImage next(std::chrono::milliseconds timeout) = 0;
    // Makes a waiting next() return at once; callable from any thread.
    virtual void interrupt() = 0;
};

} // namespace kv
