#pragma once

#include "capture/InstanceChannel.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QList>

namespace kv {

// The channel on the user's session bus: while a list is open, the program owns the name
// org.example.kvetchpad and captures, or saves the replay clip, when asked there.
class DBusInstanceChannel : public InstanceChannel, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.kvetchpad.Capture")
public:
    static const QString serviceName;
    static const QString objectPath;
    static const QString interfaceName;

    explicit DBusInstanceChannel(QObject *parent = nullptr);
    ~DBusInstanceChannel() override;

    // False also when there is no session bus.
    bool open() override;
    void close() override;

    void finish(const QString &failure) override;
    void finishClip(const QString &failure) override;

    // What requestCapture() and requestClip() send to the program that owns the name: the
    // method's name, and the line for standard error when no program of this user has a list
    // open.
    static void ask(const QString &method, const QString &none);

public Q_SLOTS:
    Q_SCRIPTABLE void Capture();
    Q_SCRIPTABLE void Clip();

private:
    bool m_open = false;
    QList<QDBusMessage> m_waiting;
    QList<QDBusMessage> m_clipWaiting;
};

} // namespace kv
