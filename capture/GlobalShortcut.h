#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QString>

namespace kv {

// A key combination that reaches the program while another program (the game) has the focus.
// Where the desktop offers no such thing, grab() takes nothing and says nothing: the program's
// own shortcut still works in its windows.
class GlobalShortcut : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Grabs `keys` in place of what was grabbed before. Returns an empty text, or the notice for
    // the tester when the grab could not be made: another program holds the key.
    virtual QString grab(QKeyCombination keys) = 0;
    virtual void release() = 0;
    virtual bool isGrabbed() const = 0;

Q_SIGNALS:
    // Once per press; the keyboard's repeat while it is held is left out.
    void pressed();
};

} // namespace kv
