// typekeys TEXT: types TEXT (UTF-8) into the window with the keyboard focus, one press and
// release of a real key of the keymap's first group per character, through XTEST on $DISPLAY.
//
// xdotool types a character the keymap lacks by binding it to a spare key for that keystroke,
// and a program that reads the changed keymap late (wine's keyboard driver always does) gets
// another letter; a second group (setxkbmap us,ru) fails too, since wine follows a change of
// group late and on a loaded machine turned Latin letters Cyrillic several keys after a switch,
// and letters bound once to spare key codes are dropped by wine for some codes. So this types
// only what the keymap has, and the tests paste the rest (DesktopDriver::type).
//
// Wine 8 gives a Windows program nothing for Shift+9 and Shift+0 of that keymap: parentheses
// cannot be typed into it this way.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Time for the receiving program to take each event before the next: wine reads the keyboard
// state of an event when it translates it, not when it arrives.
constexpr useconds_t eventGap = 12000;
// The Cyrillic keysyms 0x6c0…0x6df are the small letters in KOI8-R order; the capitals follow
// 0x20 higher.
constexpr char32_t koi8Small[32] = {U'ю', U'а', U'б', U'ц', U'д', U'е', U'ф', U'г', U'х', U'и', U'й',
                                    U'к', U'л', U'м', U'н', U'о', U'п', U'я', U'р', U'с', U'т', U'у',
                                    U'ж', U'в', U'ь', U'ы', U'з', U'ш', U'э', U'щ', U'ч', U'ъ'};

KeySym keysymOf(char32_t c)
{
    switch (c) {
    case U'\n': return XK_Return;
    case U'\t': return XK_Tab;
    case U'ё': return XK_Cyrillic_io;
    case U'Ё': return XK_Cyrillic_IO;
    case U'№': return XK_numerosign;
    default: break;
    }
    if ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff))
        return KeySym(c);
    for (int i = 0; i < 32; ++i) {
        if (koi8Small[i] == c)
            return KeySym(0x6c0 + i);
        if (koi8Small[i] - 0x20 == c)
            return KeySym(0x6e0 + i);
    }
    return NoSymbol;
}

std::u32string decodeUtf8(const std::string &bytes)
{
    std::u32string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7f >> length);
        for (int k = 1; k < length && i + k < bytes.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3f);
        text += c;
        i += length;
    }
    return text;
}

struct Key {
    KeyCode code;
    bool shifted;
};

std::optional<Key> findKey(Display *display, KeySym sym)
{
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    for (int level = 0; level < 2; ++level) {
        for (int code = first; code <= last; ++code) {
            if (XkbKeycodeToKeysym(display, KeyCode(code), 0, level) == sym)
                return Key{KeyCode(code), level == 1};
        }
    }
    return std::nullopt;
}

void tap(Display *display, KeyCode code, bool down)
{
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
    usleep(eventGap);
}

int type(Display *display, const std::u32string &text)
{
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const char32_t c : text) {
        const std::optional<Key> key = findKey(display, keysymOf(c));
        if (!key) {
            std::fprintf(stderr, "typekeys: no key of the keymap gives U+%04X\n", unsigned(c));
            return 1;
        }
        if (key->shifted)
            tap(display, shift, true);
        tap(display, key->code, true);
        tap(display, key->code, false);
        if (key->shifted)
            tap(display, shift, false);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: typekeys TEXT\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "typekeys: cannot open the display\n");
        return 1;
    }
    const int status = type(display, decodeUtf8(argv[1]));
    XCloseDisplay(display);
    return status;
}
