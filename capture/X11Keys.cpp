#include "capture/X11Keys.h"

#include <X11/keysym.h>
#include <xcb/xproto.h>

#include <array>
#include <utility>

namespace kv {

namespace {

// Keys whose Qt code and keysym differ and that a tester may choose.
constexpr std::array<std::pair<int, std::uint32_t>, 22> namedKeys = {{
    {Qt::Key_Print, XK_Print},       {Qt::Key_Pause, XK_Pause},     {Qt::Key_ScrollLock, XK_Scroll_Lock},
    {Qt::Key_Insert, XK_Insert},     {Qt::Key_Delete, XK_Delete},   {Qt::Key_Home, XK_Home},
    {Qt::Key_End, XK_End},           {Qt::Key_PageUp, XK_Prior},    {Qt::Key_PageDown, XK_Next},
    {Qt::Key_Left, XK_Left},         {Qt::Key_Up, XK_Up},           {Qt::Key_Right, XK_Right},
    {Qt::Key_Down, XK_Down},         {Qt::Key_Escape, XK_Escape},   {Qt::Key_Tab, XK_Tab},
    {Qt::Key_Return, XK_Return},     {Qt::Key_Enter, XK_KP_Enter},  {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Menu, XK_Menu},         {Qt::Key_SysReq, XK_Sys_Req},  {Qt::Key_Space, XK_space},
    {Qt::Key_Clear, XK_Clear},
}};

std::uint32_t keysymOf(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + std::uint32_t(key - Qt::Key_F1);
    // Letters grab the key whatever the case; the keysym of the unshifted letter names it.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + std::uint32_t(key - Qt::Key_A);
    for (const auto &[qt, keysym] : namedKeys)
        if (qt == key)
            return keysym;
    // Printable Latin-1 characters: Qt's code and the keysym are the character itself.
    if ((key > 0x20 && key < 0x7f) || (key >= 0xa0 && key <= 0xff))
        return std::uint32_t(key);
    return 0;
}

} // namespace

X11Keys x11Keys(QKeyCombination keys)
{
    X11Keys x11;
    x11.keysym = keysymOf(int(keys.key()));
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
    if (modifiers & Qt::ShiftModifier)
        x11.modifiers |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        x11.modifiers |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        x11.modifiers |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        x11.modifiers |= XCB_MOD_MASK_4;
    return x11;
}

} // namespace kv
