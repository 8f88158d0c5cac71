#include "capture/CaptureKey.h"

#include "base/Failure.h"

#include <X11/keysym.h>
#include <xcb/xproto.h>

#include <array>
#include <utility>

namespace kv {

namespace {

QKeySequence &currentKey()
{
    static QKeySequence keys = defaultCaptureKey();
    return keys;
}

QKeySequence &currentClipKey()
{
    static QKeySequence keys = defaultClipKey();
    return keys;
}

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

// A key that types nothing and that games leave alone, so that it may be the capture key on its
// own (or with Shift): every other key needs Ctrl, Alt or Meta, or it would be taken from the
// text a tester types (with "H" as the key, typing "hello" would lose its "h" to a capture).
bool standsAlone(int key)
{
    return key == Qt::Key_Pause || key == Qt::Key_Print || key == Qt::Key_ScrollLock
        || (key >= Qt::Key_F1 && key <= Qt::Key_F24);
}

} // namespace

QKeySequence defaultCaptureKey()
{
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S);
}

QKeySequence defaultClipKey()
{
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_C);
}

QKeySequence clipKey()
{
    return currentClipKey();
}

void setClipKey(const QKeySequence &keys)
{
    currentClipKey() = keys;
}

QKeySequence captureKey()
{
    return currentKey();
}

void setCaptureKey(const QKeySequence &keys)
{
    currentKey() = keys;
}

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

QKeySequence parseCaptureKey(const QString &text)
{
    const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
    const auto refuse = [&text](const QString &why) {
        return Failure(QStringLiteral("the capture key \"%1\" cannot be used: %2").arg(text, why));
    };
    if (keys.isEmpty() || keys[0].key() == Qt::Key_unknown)
        throw refuse(QStringLiteral("it is not a key combination"));
    if (keys.count() != 1)
        throw refuse(QStringLiteral("give one combination, not a sequence of them"));
    const QKeyCombination combination = keys[0];
    if (combination.keyboardModifiers() & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        throw refuse(QStringLiteral("only Ctrl, Alt, Shift and Meta can be held with the key"));
    if (x11Keys(combination).keysym == 0)
        throw refuse(QStringLiteral("that key cannot be grabbed"));
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!(combination.keyboardModifiers() & chord) && !standsAlone(int(combination.key())))
        throw refuse(QStringLiteral("it needs Ctrl, Alt or Meta, unless it is Pause, Print, Scroll Lock "
                                    "or F1 to F24, which type nothing"));
    return keys;
}

} // namespace kv
