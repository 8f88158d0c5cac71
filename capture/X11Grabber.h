#pragma once

#include <QImage>
#include <QList>
#include <QRect>

#include <cstdint>

namespace kv {

// Reading pictures from the X server: the window with the focus, a part of the screen.
namespace X11Grabber {

// The top-level window of the program that has the input focus (the window its window manager
// gave the focus to, without the frame), or 0 when the focus is nowhere or on the root.
std::uint32_t focusedWindow();
// The process that says it owns `window` (_NET_WM_PID), or 0 when it says none.
std::int64_t processOf(std::uint32_t window);
// Whether `window` is, or lies inside, one of `own`.
bool isAmong(std::uint32_t window, const QList<std::uint32_t> &own);
// Those of `windows` that the X server stacks above `window` (compared by the root's children
// that hold them, which are the window manager's frames where one runs).
QList<std::uint32_t> stackedAbove(std::uint32_t window, const QList<std::uint32_t> &windows);
// The rectangle of `window`'s contents on the screen.
QRect windowRect(std::uint32_t window);
// The rectangle of `window` with the window manager's frame around it.
QRect frameRect(std::uint32_t window);
// Whether `window` is mapped (on screen, unless another window covers it).
bool isViewable(std::uint32_t window);
// Whether a window manager runs.
bool windowManagerRuns();
// The window's contents inside `area` (screen coordinates), at their real pixel size.
QImage grabWindow(std::uint32_t window, const QRect &area);
// What the screen shows in `area`.
QImage grabScreen(const QRect &area);
// Unmaps or maps a window without the window manager's help, for when none runs.
void setMapped(std::uint32_t window, bool mapped);

} // namespace X11Grabber
} // namespace kv
