#pragma once

#include "replay/WindowFrameSource.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kv {

// The pictures of one X11 window, read when the X server reports that the window was drawn
// (Damage), through a shared memory segment (MIT-SHM) where the server offers one. Keeps an X
// connection of its own, so reading never waits on the interface thread's connection.
class X11FrameSource final : public WindowFrameSource {
public:
    // Connects to `display`, or to $DISPLAY when it is empty; throws Failure when there is no
    // X server to connect to or its screen has no 32-bit pixels to record.
    explicit X11FrameSource(const QString &display = QString());
    ~X11FrameSource() override;

    X11FrameSource(const X11FrameSource &) = delete;
    X11FrameSource &operator=(const X11FrameSource &) = delete;

    // The window to record from now on, 0 for none; callable from any thread. The next picture
    // after a change is the window's picture as it is, without waiting for it to be drawn.
    void setWindow(std::uint32_t window) override;

    QImage next(std::chrono::milliseconds timeout) override;
    void interrupt() override;

    // Whether pictures come through shared memory rather than over the connection.
    bool sharedMemory() const;

private:
    struct State;
    std::unique_ptr<State> m_state;

    void follow(std::uint32_t window);
    bool drainEvents();
    QImage grab();
};

} // namespace kv
