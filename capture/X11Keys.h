#pragma once

#include <QKeyCombination>

#include <cstdint>

namespace kv {

// A key combination as the X server knows it: the key's keysym and the modifier mask.
struct X11Keys {
    std::uint32_t keysym = 0;
    std::uint16_t modifiers = 0;
    friend bool operator==(const X11Keys &, const X11Keys &) = default;
};
// keysym 0 for a key that has none.
X11Keys x11Keys(QKeyCombination keys);

} // namespace kv
