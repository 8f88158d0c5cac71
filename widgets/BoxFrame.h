#pragma once

class QMessageBox;
class QWidget;

namespace kv {

// What the program's boxes (error, question, notice) share.
namespace BoxFrame {

// The window a box opens over: the one shown modally now (the bug entry window, a dialog over
// it), else the active one. Window managers place a box over the window it belongs to, so a
// failure of the bug entry window is told there even when the desktop has another window
// active (the game, after the capture key).
QWidget *owner();

// The width a box needs for its whole title in the window manager's title bar: the title in a
// bold title font, with room for the window icon and three frame buttons.
int widthForTitle(const QMessageBox &box);

// Makes the box at least widthForTitle() wide, as the platform's own boxes are: a short
// message would otherwise make a box whose title the frame cuts ("K... .0").
void fitTitle(QMessageBox &box);

} // namespace BoxFrame
} // namespace kv
