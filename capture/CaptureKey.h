#pragma once

#include <QKeySequence>
#include <QString>

namespace kv {

// The key combination that captures the game into the bug on screen.
//
// Ctrl+Alt+Shift+S by default: GNOME, KDE Plasma, Xfce and openbox bind no three-modifier
// combination with S, and games leave such chords alone because players cannot press them in
// play.
QKeySequence defaultCaptureKey();
// The combination for this run: the default until setCaptureKey() (--capture-key) changes it.
QKeySequence captureKey();
void setCaptureKey(const QKeySequence &keys);

// The key combination that saves the replay clip into the bug on screen: Ctrl+Alt+Shift+C by
// default, for the same reasons (GNOME's screencast chord, Ctrl+Alt+Shift+R, is left alone).
// --clip-key takes the same forms as --capture-key.
QKeySequence defaultClipKey();
QKeySequence clipKey();
void setClipKey(const QKeySequence &keys);

// `text` in Qt's key-sequence text ("Ctrl+Alt+Shift+S", "Pause", "Meta+F9", "ScrollLock"): one
// combination of a key that can be grabbed and any of Ctrl, Alt, Shift, Meta, where at least one
// of Ctrl, Alt and Meta is held unless the key types nothing (Pause, Print, Scroll Lock, F1-F24).
// Throws Failure with a line for standard error otherwise.
QKeySequence parseCaptureKey(const QString &text);

} // namespace kv
