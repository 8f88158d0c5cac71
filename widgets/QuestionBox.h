#pragma once

#include <QString>

namespace kv {

// Asks a question in a box titled with the application title, with the question icon and the
// buttons "Да" and "Нет", "Да" the default; modal to the whole program. Returns whether the
// answer was yes; Esc and the close box answer no.
bool askYesNo(const QString &question);

} // namespace kv
