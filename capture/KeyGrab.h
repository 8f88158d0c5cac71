#pragma once

#include <QAbstractNativeEventFilter>
#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

namespace kv {

// The capture key grabbed on the X11 root window, so that it reaches the program while another
// program (the game) has the focus. It is grabbed once for every state of NumLock, CapsLock and
// ScrollLock, which the X server counts as modifiers. Elsewhere than on X11 nothing is grabbed.
class KeyGrab : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit KeyGrab(QObject *parent = nullptr);
    ~KeyGrab() override;

    // Grabs `keys` in place of what was grabbed before. Returns an empty text, or the notice for
    // the tester when the grab could not be made: another program holds the key.
    QString grab(QKeyCombination keys);
    void release();
    bool isGrabbed() const { return !m_grabs.isEmpty(); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    // Once per press; the keyboard's repeat while it is held is left out.
    void pressed();

private:
    struct Grab {
        std::uint8_t keycode;
        std::uint16_t modifiers;
    };
    QList<Grab> m_grabs;
    std::uint16_t m_modifiers = 0;
    std::uint16_t m_lockMasks = 0;
    bool m_down = false;
};

} // namespace kv
