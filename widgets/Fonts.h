#pragma once

#include <QFont>

namespace kv {

// The windows' face ("MS Sans Serif" where present, else a metric-compatible sans) at a
// character height in pixels: 11 is the window font, 13 and 16 the larger label sizes.
QFont uiFont(int pixelSize = 11, bool bold = false);

} // namespace kv
