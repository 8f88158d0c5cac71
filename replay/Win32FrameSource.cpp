#include "replay/Win32FrameSource.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace kv {

namespace {

// Whether a window of this process may lie over `area` of the screen. The screen is what is
// read, so the program's own window (the bug being typed while the game plays on) would be in the
// picture; the clip holds the game's last picture instead while it may be. Only while one of the
// program's windows is in front: wine's order of the windows behind it does not follow the
// window manager's, so any of them over the area counts.
bool coveredByOwnWindow(const RECT &area)
{
    struct Search {
        DWORD self;
        RECT area;
        bool covered = false;
    } search{GetCurrentProcessId(), area};
    DWORD front = 0;
    if (!GetWindowThreadProcessId(GetForegroundWindow(), &front) || front != search.self)
        return false;
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            auto &s = *reinterpret_cast<Search *>(found);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            RECT bounds{};
            RECT overlap{};
            if (process == s.self && IsWindowVisible(window) && !IsIconic(window) && GetWindowRect(window, &bounds)
                && IntersectRect(&overlap, &bounds, &s.area))
                s.covered = true;
            return !s.covered;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.covered;
}

} // namespace

struct Win32FrameSource::State {
    std::chrono::milliseconds pollInterval;

    std::mutex mutex;
    std::condition_variable woken;
    std::uint32_t requested = 0;
    bool changed = false;
    bool interrupted = false;

    // Used on the reading thread only.
    HWND window = nullptr;
    QImage last;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    void *pixels = nullptr;
    QSize bitmapSize;

    void releaseBitmap()
    {
        if (memory) {
            SelectObject(memory, previous);
            DeleteDC(memory);
        }
        if (bitmap)
            DeleteObject(bitmap);
        memory = nullptr;
        bitmap = nullptr;
        previous = nullptr;
        pixels = nullptr;
        bitmapSize = QSize();
    }

    // A top-down 32-bit bitmap of `size` that BitBlt draws into and the pixels are read from.
    bool bitmapFor(QSize size)
    {
        if (size == bitmapSize)
            return true;
        releaseBitmap();
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = size.width();
        info.bmiHeader.biHeight = -size.height();
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(nullptr);
        if (!screen)
            return false;
        memory = CreateCompatibleDC(screen);
        bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        ReleaseDC(nullptr, screen);
        if (!memory || !bitmap || !pixels) {
            releaseBitmap();
            return false;
        }
        previous = SelectObject(memory, bitmap);
        bitmapSize = size;
        return true;
    }
};

Win32FrameSource::Win32FrameSource(std::chrono::milliseconds pollInterval) : m_state(std::make_unique<State>())
{
    m_state->pollInterval = std::max(pollInterval, std::chrono::milliseconds(1));
}

Win32FrameSource::~Win32FrameSource()
{
    m_state->releaseBitmap();
}

void Win32FrameSource::setWindow(std::uint32_t window)
{
    State &s = *m_state;
    {
        const std::lock_guard lock(s.mutex);
        if (s.requested == window)
            return;
        s.requested = window;
        s.changed = true;
    }
    s.woken.notify_all();
}

void Win32FrameSource::interrupt()
{
    State &s = *m_state;
    {
        const std::lock_guard lock(s.mutex);
        s.interrupted = true;
    }
    s.woken.notify_all();
}

QImage Win32FrameSource::grab()
{
    State &s = *m_state;
    if (!IsWindow(s.window) || !IsWindowVisible(s.window) || IsIconic(s.window))
        return {};
    RECT client{};
    if (!GetClientRect(s.window, &client) || client.right <= 0 || client.bottom <= 0)
        return {};
    POINT origin{0, 0};
    if (!ClientToScreen(s.window, &origin))
        return {};
    const int width = int(client.right);
    const int height = int(client.bottom);
    const int x = int(origin.x);
    const int y = int(origin.y);
    if (coveredByOwnWindow(RECT{x, y, x + width, y + height}))
        return {};

    // Only the part on the desktop is read; the rest of the picture stays black.
    const int desktopLeft = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int desktopTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int desktopRight = desktopLeft + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int desktopBottom = desktopTop + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const int left = std::max(0, desktopLeft - x);
    const int top = std::max(0, desktopTop - y);
    const int right = std::min(width, desktopRight - x);
    const int bottom = std::min(height, desktopBottom - y);
    if (right <= left || bottom <= top)
        return {};
    if (!s.bitmapFor(QSize(width, height)))
        return {};
    if (right - left != width || bottom - top != height)
        std::memset(s.pixels, 0, std::size_t(width) * std::size_t(height) * 4);

    HDC screen = GetDC(nullptr);
    if (!screen)
        return {};
    const BOOL copied = BitBlt(s.memory, left, top, right - left, bottom - top, screen, x + left, y + top,
                               SRCCOPY | CAPTUREBLT);
    ReleaseDC(nullptr, screen);
    if (!copied)
        return {};
    GdiFlush();

    // BitBlt leaves the fourth byte zero; QImage's RGB32 wants it 0xff.
    QImage image(width, height, QImage::Format_RGB32);
    const auto *from = static_cast<const std::uint32_t *>(s.pixels);
    for (int line = 0; line < height; ++line) {
        auto *to = reinterpret_cast<std::uint32_t *>(image.scanLine(line));
        const std::uint32_t *row = from + std::size_t(line) * std::size_t(width);
        for (int i = 0; i < width; ++i)
            to[i] = row[i] | 0xff000000u;
    }
    return image;
}

QImage Win32FrameSource::next(std::chrono::milliseconds timeout)
{
    State &s = *m_state;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::unique_lock lock(s.mutex);
            if (s.interrupted) {
                s.interrupted = false;
                return {};
            }
            if (s.changed) {
                s.changed = false;
                s.window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(s.requested));
                s.last = QImage();
            }
        }
        if (s.window) {
            QImage image = grab();
            // A picture as it was before is no new picture.
            if (!image.isNull() && image != s.last) {
                s.last = image;
                return image;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return {};
        std::unique_lock lock(s.mutex);
        s.woken.wait_until(lock, std::min(deadline, now + s.pollInterval),
                           [&s] { return s.interrupted || s.changed; });
    }
}

} // namespace kv
