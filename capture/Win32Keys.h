#pragma once

#include <QKeyCombination>

#include <cstdint>

namespace kv {

// A key combination as RegisterHotKey takes it: the virtual-key code and the MOD_ flags
// (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8). Written with the numbers themselves, which
// Windows fixes, so that the table is built and checked on every platform.
struct Win32Keys {
    std::uint32_t virtualKey = 0;
    std::uint32_t modifiers = 0;
    friend bool operator==(const Win32Keys &, const Win32Keys &) = default;
};
// virtualKey 0 for a key that has no virtual-key code of its own on every keyboard layout.
Win32Keys win32Keys(QKeyCombination keys);

} // namespace kv
