#pragma once

#include <QList>

#include <windows.h>

namespace kv {

// The window a capture reads and the part of the screen it shows there: its client area (the
// game's picture, without the frame), cut to the monitor that holds it, in physical pixels.
struct Win32CaptureTarget {
    HWND window = nullptr;
    RECT area{};

    // The foreground window's target; a null window when the foreground is none, the desktop,
    // or one of the program's own windows.
    static Win32CaptureTarget foreground();
    // The monitor under the pointer, read as the screen shows it (no window).
    static Win32CaptureTarget screenUnderPointer();

    bool isEmpty() const { return area.right <= area.left || area.bottom <= area.top; }
};

// The program's visible top-level windows, topmost first; above `window` only, when given.
QList<HWND> ownWindowsAbove(HWND window);
bool isOwnWindow(HWND window);

} // namespace kv
