#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

namespace kv {

// A window's pixels read through memory shared with the X server (MIT-SHM): the server writes
// them straight into it, so the 33 MB of a 4K frame never cross the socket, and no pixmap is
// made of them on the way. Only where the server shares memory with the program (the same
// machine) and the window is of the common 24-bit depth in 32-bit pixels; null otherwise, and
// then the picture is read the ordinary way.
namespace X11SharedImage {

// `area` in the window's own coordinates, wholly inside it and on the screen. The picture is
// Format_RGB32, as Qt's own reading gives it.
QImage read(std::uint32_t window, const QRect &area);

} // namespace X11SharedImage
} // namespace kv
