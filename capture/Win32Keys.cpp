#include "capture/Win32Keys.h"

#include <array>
#include <utility>

namespace kv {

namespace {

// Keys whose code is the same on every layout. The punctuation keys move between layouts and
// are left out, but for the three that Windows names by their character everywhere.
constexpr std::array<std::pair<int, std::uint32_t>, 23> namedKeys = {{
    {Qt::Key_Print, 0x2c},   {Qt::Key_Pause, 0x13},     {Qt::Key_ScrollLock, 0x91}, {Qt::Key_Insert, 0x2d},
    {Qt::Key_Delete, 0x2e},  {Qt::Key_Home, 0x24},      {Qt::Key_End, 0x23},        {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22}, {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},         {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},    {Qt::Key_Escape, 0x1b},    {Qt::Key_Tab, 0x09},        {Qt::Key_Return, 0x0d},
    {Qt::Key_Enter, 0x0d},   {Qt::Key_Backspace, 0x08}, {Qt::Key_Menu, 0x5d},       {Qt::Key_Space, 0x20},
    {Qt::Key_Minus, 0xbd},   {Qt::Key_Comma, 0xbc},     {Qt::Key_Period, 0xbe},
}};

std::uint32_t virtualKeyOf(int key)
{
    // F1 to F24: VK_F1 0x70 to VK_F24 0x87.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + std::uint32_t(key - Qt::Key_F1);
    // Letters and digits: the virtual key is the upper-case character.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return std::uint32_t(key);
    for (const auto &[qt, virtualKey] : namedKeys)
        if (qt == key)
            return virtualKey;
    return 0;
}

} // namespace

Win32Keys win32Keys(QKeyCombination keys)
{
    Win32Keys win32;
    win32.virtualKey = virtualKeyOf(int(keys.key()));
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
    if (modifiers & Qt::AltModifier)
        win32.modifiers |= 0x1;
    if (modifiers & Qt::ControlModifier)
        win32.modifiers |= 0x2;
    if (modifiers & Qt::ShiftModifier)
        win32.modifiers |= 0x4;
    // Qt's Meta is the Windows key there.
    if (modifiers & Qt::MetaModifier)
        win32.modifiers |= 0x8;
    return win32;
}

} // namespace kv
