#pragma once

#include <QImage>

namespace kv {

// Whether a captured picture shows nothing: all one colour, or all one colour but for one small
// patch where the pointer lay. That is what a game in exclusive full screen, a window the
// compositor does not draw, or a screen the program may not read gives instead of the game.
// Runs on every capture and every recorded picture: a picture that shows something is told
// apart at its first pixel that differs from the background outside the pointer's patch.
namespace BlankPicture {

// The largest patch of other pixels that still counts as the pointer: desktops draw it at 24 to
// 48 pixels, 64 at double density. Pictures less than twice that across or down get no patch:
// a pointer would cover a good part of them.
constexpr int pointerPatch = 64;

// A null picture shows nothing either.
bool isBlank(const QImage &picture);

} // namespace BlankPicture

} // namespace kv
