#pragma once

#include <QString>

namespace kv {

// Shows a plain information text in a box of its own, titled with the application title, with
// no icon and one "OK" button, modal to the whole program and centred on the screen. Returns
// when the box has been closed; every call builds a new box.
void showInfoBox(const QString &text);

} // namespace kv
