#pragma once

#include <QByteArray>

namespace kv {

// Reads PNG bytes through as the program's reader would, without unfiltering or converting a
// pixel: every chunk's checksum, the header within the size caps that pictures held whole have,
// the chunks a reader needs in their order, and the image data inflated whole, as long as the
// header says, with a filter type every row that a reader knows. What passes decodes; it costs
// a fraction of decoding, since the inflating is all that is left of the work.
namespace PngCheck {

// Throws PictureError("Picture too large"), the message of picture data that cannot be held.
void check(const QByteArray &png);

} // namespace PngCheck
} // namespace kv
