// typekeys TEXT: types TEXT (UTF-8) into the window with the keyboard focus, one press and
// release of a real key per character, through XTEST on $DISPLAY.
//
// xdotool types a character the keymap lacks by binding it to a spare key for that keystroke,
// and a program that reads the changed keymap late (wine's keyboard driver always does) gets
// another letter. Here every character must be on a key of the keymap as it is, in any of its
// groups ("setxkbmap -layout us,ru" gives Latin and Cyrillic): the group is locked for the
// key, Shift held for its second level, and the first group locked again at the end, so that
// xdotool's keys afterwards mean what they say.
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
// Wine switches its own keyboard layout when it hears of a group change, after the keys that
// follow may have been translated already: on a loaded machine Latin letters came out Cyrillic
// a few keys after a switch. A change of group is rare in a text and waits this long.
constexpr useconds_t groupSettle = 250000;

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
    int group;
    bool shifted;
};

std::optional<Key> findKey(Display *display, KeySym sym)
{
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    for (int group = 0; group < XkbNumKbdGroups; ++group) {
        for (int level = 0; level < 2; ++level) {
            for (int code = first; code <= last; ++code) {
                if (XkbKeycodeToKeysym(display, KeyCode(code), group, level) == sym)
                    return Key{KeyCode(code), group, level == 1};
            }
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

void lockGroup(Display *display, int group)
{
    XkbLockGroup(display, XkbUseCoreKbd, unsigned(group));
    XSync(display, False);
    usleep(eventGap);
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
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    int status = 0;
    int lockedGroup = -1;
    for (const char32_t c : decodeUtf8(argv[1])) {
        const std::optional<Key> key = findKey(display, keysymOf(c));
        if (!key) {
            std::fprintf(stderr, "typekeys: no key of the keymap gives U+%04X\n", unsigned(c));
            status = 1;
            break;
        }
        // Locked again for every key: wine has been seen to take a later key in the group an
        // earlier one was typed in.
        lockGroup(display, key->group);
        if (key->group != lockedGroup)
            usleep(groupSettle);
        lockedGroup = key->group;
        if (key->shifted)
            tap(display, shift, true);
        tap(display, key->code, true);
        tap(display, key->code, false);
        if (key->shifted)
            tap(display, shift, false);
    }
    if (lockedGroup != 0) {
        lockGroup(display, 0);
        usleep(groupSettle);
    }
    XCloseDisplay(display);
    return status;
}
