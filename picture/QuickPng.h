#pragma once

#include <QByteArray>

class QImage;

namespace kv {

// The pixels as a PNG file's bytes at a fast compression setting: about a third of the
// default's time for a few per cent more bytes, for copies that must come quickly and are not
// the report's own (the draft's picture). Empty when the picture cannot be written.
QByteArray quickPng(const QImage &image);

} // namespace kv
