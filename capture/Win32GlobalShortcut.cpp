/*
 * Turns a system-wide hot key into the pressed() signal. The constructor makes a message-only
 * window, grab() registers the key for it, and windowProcedure() receives WM_HOTKEY and finds the
 * object through the window's user data. One key is held at a time, as grab() first releases the
 * one before.
 */
#include "capture/Win32GlobalShortcut.h"

#include "capture/Win32Keys.h"

#include <QKeySequence>

#ifndef MOD_NOREPEAT
#define MOD_NOREPEAT 0x4000
#endif

namespace kv {

namespace {

constexpr int hotKeyId = 1;
const wchar_t className[] = L"KvetchpadGlobalShortcut";

QString keysText(QKeyCombination keys)
{
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

} // namespace

Win32GlobalShortcut::Win32GlobalShortcut(QObject *parent) : GlobalShortcut(parent)
{
    // Registered once for the process by the first object; later ones reuse the stored result, a
    // failure included.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &Win32GlobalShortcut::windowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered)
        return;
    m_window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // The window procedure is static and has no object of its own; messages sent while the window
    // is being created find a null pointer here.
    if (m_window)
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32GlobalShortcut::~Win32GlobalShortcut()
{
    // Before the window goes, as the key is unregistered by its handle.
    release();
    if (m_window)
        DestroyWindow(m_window);
}

QString Win32GlobalShortcut::grab(QKeyCombination keys)
{
    release();
    if (!m_window)
        return {};
    const Win32Keys win32 = win32Keys(keys);
    if (win32.virtualKey == 0)
        return QStringLiteral("Клавиши снимка %1 нет на этой клавиатуре: снимок по ней не делается "
                              "ни в одном окне.")
            .arg(keysText(keys));
    // The id is free again after release() above. Ctrl+Shift+F9 gives the modifiers 0x2 | 0x4 |
    // 0x4000 = 0x4006 and the virtual key 0x78.
    if (!RegisterHotKey(m_window, hotKeyId, win32.modifiers | MOD_NOREPEAT, win32.virtualKey))
        return QStringLiteral("Клавиша снимка %1 занята другой программой: снимок по ней делается, "
                              "только пока активно окно Kvetchpad.")
            .arg(keysText(keys));
    m_registered = true;
    return {};
}

void Win32GlobalShortcut::release()
{
    if (m_registered)
        UnregisterHotKey(m_window, hotKeyId);
    m_registered = false;
}

LRESULT CALLBACK Win32GlobalShortcut::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_HOTKEY && wParam == hotKeyId) {
        auto *shortcut = reinterpret_cast<Win32GlobalShortcut *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // A WM_HOTKEY queued before release() can still arrive after it; the flag drops it.
        if (shortcut && shortcut->m_registered)
            Q_EMIT shortcut->pressed();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace kv
