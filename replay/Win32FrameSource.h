#pragma once

#include "replay/WindowFrameSource.h"

#include <chrono>
#include <memory>

namespace kv {

// The pictures of one window of another program: its client area as the screen shows it, read
// with BitBlt from the screen. Nothing tells another program when a window was drawn, so the
// area is read every `pollInterval` and a picture is handed on when it differs from the last;
// a picture that stays on the screen longer than the interval is seen. Parts of the window off
// the screen are black; another program's window over it is in its picture, as it is on the
// screen, but while one of this program's own windows is in front and over any of it no picture
// is read.
class Win32FrameSource final : public WindowFrameSource {
public:
    explicit Win32FrameSource(std::chrono::milliseconds pollInterval = std::chrono::milliseconds(8));
    ~Win32FrameSource() override;

    Win32FrameSource(const Win32FrameSource &) = delete;
    Win32FrameSource &operator=(const Win32FrameSource &) = delete;

    // `window` is an HWND. The next picture after a change is the window's picture as it is.
    void setWindow(std::uint32_t window) override;

    QImage next(std::chrono::milliseconds timeout) override;
    void interrupt() override;

private:
    struct State;
    std::unique_ptr<State> m_state;

    QImage grab();
};

} // namespace kv
