/*
 * Holds one key combination on the X11 root window and turns its presses into pressed(). grab()
 * translates the combination to keycodes and grabs each under every lock state, leaving in
 * m_grabs, m_modifiers and m_lockMasks what nativeEventFilter() compares events with. release()
 * undoes this and also runs at the start of grab() and in the destructor. The application object
 * must exist before this one is constructed, since the event filter is installed on it.
 */
#include "capture/XcbGlobalShortcut.h"

#include "capture/X11Connection.h"
#include "capture/X11Keys.h"

#include <QCoreApplication>
#include <QKeySequence>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace kv {

namespace {

// Owns the key symbol table and frees it once, which is why it cannot be copied.
struct KeySymbols {
    explicit KeySymbols(xcb_connection_t *connection) : symbols(xcb_key_symbols_alloc(connection)) {}
    ~KeySymbols() { xcb_key_symbols_free(symbols); }
    KeySymbols(const KeySymbols &) = delete;
    KeySymbols &operator=(const KeySymbols &) = delete;

    QList<xcb_keycode_t> keycodes(std::uint32_t keysym) const
    {
        QList<xcb_keycode_t> codes;
        xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols, keysym);
        // A keysym may sit on several keycodes; the list ends with XCB_NO_SYMBOL, and a null
        // result gives an empty list.
        for (xcb_keycode_t *code = found; code && *code != XCB_NO_SYMBOL; ++code)
            codes << *code;
        std::free(found);
        return codes;
    }

    xcb_key_symbols_t *symbols;
};

// The modifier bit that the server sets while the lock key with `keysym` is on; 0 when the
// keyboard map has none.
std::uint16_t lockMask(xcb_connection_t *connection, const KeySymbols &symbols, std::uint32_t keysym)
{
    const QList<xcb_keycode_t> codes = symbols.keycodes(keysym);
    if (codes.isEmpty())
        return 0;
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr),
        &std::free);
    if (!map)
        return 0;
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    // The map is eight rows of perModifier keycodes, one row for each modifier bit. With four to a
    // row, a match at index 17 is in row 4 and gives 0x10.
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            if (codes.contains(keycodes[modifier * perModifier + i]))
                return std::uint16_t(1u << modifier);
    return 0;
}

QString keysText(QKeyCombination keys)
{
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

} // namespace

XcbGlobalShortcut::XcbGlobalShortcut(QObject *parent) : GlobalShortcut(parent)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XcbGlobalShortcut::~XcbGlobalShortcut()
{
    release();
    // The application may already be gone when this object is destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Returns a message for the user when the key is missing or refused. The text is empty on success
// and also without an X11 connection, so isGrabbed() tells whether a grab is held.
QString XcbGlobalShortcut::grab(QKeyCombination keys)
{
    release();
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return {};
    const X11Keys x11 = x11Keys(keys);
    const KeySymbols symbols(connection);
    const QList<xcb_keycode_t> codes = symbols.keycodes(x11.keysym);
    if (codes.isEmpty())
        return QStringLiteral("Клавиши снимка %1 нет на этой клавиатуре: снимок по ней не делается "
                              "ни в одном окне.")
            .arg(keysText(keys));

    m_modifiers = x11.modifiers;
    // Caps Lock has a fixed bit; those of Num Lock and Scroll Lock depend on the keyboard map and
    // may be 0.
    const std::uint16_t locks[] = {XCB_MOD_MASK_LOCK, lockMask(connection, symbols, XK_Num_Lock),
                                   lockMask(connection, symbols, XK_Scroll_Lock)};
    m_lockMasks = locks[0] | locks[1] | locks[2];
    QList<std::uint16_t> states;
    // A grab matches only its exact modifier state, so all eight subsets of the locks are tried.
    // With Control (0x04), locks 0x02 and 0x10 and no Scroll Lock bit, the distinct states are
    // 0x04, 0x06, 0x14 and 0x16.
    for (int set = 0; set < 8; ++set) {
        std::uint16_t state = m_modifiers;
        for (int i = 0; i < 3; ++i)
            if (set & (1 << i))
                state |= locks[i];
        if (!states.contains(state))
            states << state;
    }
    const xcb_window_t root = x11Root();
    QList<xcb_void_cookie_t> cookies;
    QList<Grab> made;
    for (const xcb_keycode_t code : codes)
        for (const std::uint16_t state : states) {
            cookies << xcb_grab_key_checked(connection, 1, root, state, code,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            made << Grab{code, state};
        }
    bool refused = false;
    // The requests are all sent before the first check. Both lists were filled in step, so cookie
    // i tells the fate of made[i].
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(connection, cookies[i]), &std::free);
        if (error)
            refused = true;
        else
            m_grabs << made[i];
    }
    // One refusal gives up the grabs that succeeded too, or the key would work only in some lock
    // states.
    if (refused) {
        release();
        return QStringLiteral("Клавиша снимка %1 занята другой программой: снимок по ней делается, "
                              "только пока активно окно Kvetchpad.")
            .arg(keysText(keys));
    }
    return {};
}

void XcbGlobalShortcut::release()
{
    xcb_connection_t *connection = x11Connection();
    if (connection) {
        for (const Grab &grab : std::as_const(m_grabs))
            xcb_ungrab_key(connection, grab.keycode, x11Root(), grab.modifiers);
        xcb_flush(connection);
    }
    m_grabs.clear();
    // Otherwise a key held during release() would swallow the first press after the next grab.
    m_down = false;
}

bool XcbGlobalShortcut::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_grabs.isEmpty() || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    // Drops the locks and the pointer button bits above the eight modifiers: 0x14 with lock masks
    // 0x12 leaves 0x04.
    const std::uint16_t state = key->state & ~m_lockMasks & 0xff;
    // The release comes to the grab whatever is still held, so only the key counts there.
    bool ours = false;
    for (const Grab &grab : std::as_const(m_grabs))
        ours = ours || (grab.keycode == key->detail && (type == XCB_KEY_RELEASE || state == m_modifiers));
    if (!ours)
        return false;
    if (type == XCB_KEY_RELEASE) {
        m_down = false;
    } else if (!m_down) {
        // Set before the signal, so a repeated press that arrives while a slot runs the event loop
        // is not reported again.
        m_down = true;
        Q_EMIT pressed();
    }
    // Qt does not process the event further, neither press nor release.
    return true;
}

} // namespace kv
