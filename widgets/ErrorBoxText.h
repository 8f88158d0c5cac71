#pragma once

#include <QString>

namespace kv {

// The text of the error box for a failure's message: a period is appended when the last
// character's Windows-1251 code lies above that of the period (46).
QString errorBoxText(const QString &message);

} // namespace kv
