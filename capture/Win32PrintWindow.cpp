/*
 * Has the window draw its whole client area into a bitmap, then cuts out the part that the
 * target's area covers.
 */
#include "capture/Win32PrintWindow.h"

#include "capture/Win32Bitmap.h"

#ifndef PW_RENDERFULLCONTENT
#define PW_RENDERFULLCONTENT 0x00000002
#endif

namespace kv {

CaptureMethod::Attempt Win32PrintWindow::grab()
{
    RECT client{};
    if (!GetClientRect(m_target.window, &client))
        return {{}, QStringLiteral("окна игры больше нет")};
    POINT origin{0, 0};
    ClientToScreen(m_target.window, &origin);
    Win32Bitmap bitmap(client.right, client.bottom);
    if (!bitmap.isValid())
        return {{}, QStringLiteral("нет памяти под картинку")};
    if (!PrintWindow(m_target.window, bitmap.dc(), PW_CLIENTONLY | PW_RENDERFULLCONTENT))
        return {{}, QStringLiteral("ошибка %1").arg(GetLastError())};
    const RECT &area = m_target.area;
    // The area is in screen coordinates, the bitmap starts at the client origin: with origin.x -8
    // and area.left 0, the copy starts at column 8.
    return {bitmap.image().copy(area.left - origin.x, area.top - origin.y, area.right - area.left, area.bottom - area.top), {}};
}

} // namespace kv
