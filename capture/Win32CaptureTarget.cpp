/*
 * Chooses what a capture reads: the client area of the foreground window, or the whole monitor
 * under the pointer. Both functions start from an empty target and return it as it is when the
 * client area or the monitor cannot be read, so a caller tests isEmpty() instead of an error. The
 * own-window test used here also finds the program's windows that lie over a target.
 */
#include "capture/Win32CaptureTarget.h"

namespace kv {

bool isOwnWindow(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

Win32CaptureTarget Win32CaptureTarget::foreground()
{
    Win32CaptureTarget target;
    HWND window = GetForegroundWindow();
    if (!window || window == GetDesktopWindow() || window == GetShellWindow() || isOwnWindow(window)
        || IsIconic(window))
        return target;
    RECT client{};
    if (!GetClientRect(window, &client))
        return target;
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&client), 2);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        return target;
    target.window = window;
    // A client area of -8 to 1928 on a monitor of 0 to 1920 becomes 0 to 1920. Without any overlap
    // the area is emptied but the window stays set.
    IntersectRect(&target.area, &client, &monitor.rcMonitor);
    return target;
}

Win32CaptureTarget Win32CaptureTarget::screenUnderPointer()
{
    Win32CaptureTarget target;
    POINT pointer{};
    GetCursorPos(&pointer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY), &monitor))
        target.area = monitor.rcMonitor;
    return target;
}

QList<HWND> ownWindowsAbove(HWND window)
{
    QList<HWND> own;
    // The z-order from the top down to the window: those after it lie beneath.
    for (HWND above = GetTopWindow(nullptr); above && above != window; above = GetWindow(above, GW_HWNDNEXT))
        if (IsWindowVisible(above) && isOwnWindow(above))
            own << above;
    return own;
}

} // namespace kv
