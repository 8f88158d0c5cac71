#pragma once

#include "capture/GlobalShortcut.h"

#include <QAbstractNativeEventFilter>
#include <QList>

#include <cstdint>

namespace kv {

// The key grabbed on the X11 root window. It is grabbed once for every state of NumLock,
// CapsLock and ScrollLock, which the X server counts as modifiers. Elsewhere than on X11 nothing
// is grabbed.
class XcbGlobalShortcut : public GlobalShortcut, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit XcbGlobalShortcut(QObject *parent = nullptr);
    ~XcbGlobalShortcut() override;

    QString grab(QKeyCombination keys) override;
    void release() override;
    bool isGrabbed() const override { return !m_grabs.isEmpty(); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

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
