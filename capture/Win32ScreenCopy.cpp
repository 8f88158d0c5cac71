#include "capture/Win32ScreenCopy.h"

#include "capture/Win32Bitmap.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace kv {

namespace {

// The windows beneath repaint what the hidden ones uncovered, and the compositor shows it.
void letRepaint()
{
    QDeadlineTimer deadline(100);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
}

QList<HWND> overlapping(const QList<HWND> &windows, const RECT &area)
{
    QList<HWND> over;
    for (HWND window : windows) {
        RECT frame{}, common{};
        if (GetWindowRect(window, &frame) && IntersectRect(&common, &frame, &area))
            over << window;
    }
    return over;
}

} // namespace

// Hidden by the system rather than through Qt, for which the windows stay shown: the list stays
// open, and showing them again without activation leaves the game its focus. Where the focus was
// in a window of the program, hiding it gave the focus to another program: it comes back.
CaptureMethod::Attempt Win32ScreenCopy::grab()
{
    const RECT &area = m_target.area;
    Win32Bitmap bitmap(area.right - area.left, area.bottom - area.top);
    if (!bitmap.isValid())
        return {{}, QStringLiteral("нет памяти под картинку")};
    const QList<HWND> hidden = overlapping(ownWindowsAbove(m_target.window), area);
    HWND focused = GetForegroundWindow();
    for (HWND window : hidden)
        ShowWindow(window, SW_HIDE);
    if (!hidden.isEmpty())
        letRepaint();
    HDC screen = GetDC(nullptr);
    const BOOL copied = screen && BitBlt(bitmap.dc(), 0, 0, area.right - area.left, area.bottom - area.top, screen,
                                         area.left, area.top, SRCCOPY | CAPTUREBLT);
    const DWORD error = GetLastError();
    if (screen)
        ReleaseDC(nullptr, screen);
    for (auto window = hidden.crbegin(); window != hidden.crend(); ++window)
        ShowWindow(*window, SW_SHOWNA);
    if (hidden.contains(focused) && GetForegroundWindow() != focused)
        SetForegroundWindow(focused);
    if (!copied)
        return {{}, QStringLiteral("ошибка %1").arg(error)};
    return {bitmap.image(), {}};
}

} // namespace kv
