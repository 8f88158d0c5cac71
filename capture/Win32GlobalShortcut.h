#pragma once

#include "capture/GlobalShortcut.h"

#include <windows.h>

namespace kv {

// The key registered with RegisterHotKey for a message-only window of its own, whose WM_HOTKEY
// comes whichever program has the focus. MOD_NOREPEAT leaves out the keyboard's repeat.
class Win32GlobalShortcut : public GlobalShortcut {
    Q_OBJECT
public:
    explicit Win32GlobalShortcut(QObject *parent = nullptr);
    ~Win32GlobalShortcut() override;

    QString grab(QKeyCombination keys) override;
    void release() override;
    bool isGrabbed() const override { return m_registered; }

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    bool m_registered = false;
};

} // namespace kv
