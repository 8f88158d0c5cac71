#pragma once

#include <QFont>

namespace kv {

// The face of text and numbers on a screenshot: a plain sans with Cyrillic, bold enough to
// read over a busy game frame.
QFont markFont(int pixelSize);

} // namespace kv
