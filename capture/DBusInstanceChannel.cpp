/*
 * Serves capture and clip requests on the session bus, and sends them from another run of the
 * program. Incoming calls are parked in two waiting lists; the first call in a list emits the
 * signal, and finish() or finishClip() later answers every call in its list with the one outcome.
 * The sending side, ask(), blocks until that answer or the timeout and turns an error into a
 * Failure.
 */
#include "capture/DBusInstanceChannel.h"

#include "base/Failure.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <unistd.h>

namespace kv {

const QString DBusInstanceChannel::serviceName = QStringLiteral("org.example.kvetchpad");
const QString DBusInstanceChannel::objectPath = QStringLiteral("/org/example/kvetchpad/Capture");
const QString DBusInstanceChannel::interfaceName = QStringLiteral("org.example.kvetchpad.Capture");

namespace {

// A capture through the portal may wait for the tester to confirm it on the desktop.
constexpr int answerTimeout = 120 * 1000;

// Compares the uid that the bus reports for the owner of `name` with this process's own. A name
// without an owner gives an invalid reply, and so false.
bool sameUser(const QDBusConnection &bus, const QString &name)
{
    const QDBusReply<uint> uid = bus.interface()->serviceUid(name);
    return uid.isValid() && uid.value() == ::getuid();
}

} // namespace

DBusInstanceChannel::DBusInstanceChannel(QObject *parent) : InstanceChannel(parent) {}

DBusInstanceChannel::~DBusInstanceChannel()
{
    close();
}

bool DBusInstanceChannel::open()
{
    if (m_open)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object is registered before the name, so a caller that sees the name finds the object
    // there.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    // Fails while another connection owns the name. The object is then taken down again, so that a
    // later open() can start afresh.
    if (!bus.registerService(serviceName)) {
        bus.unregisterObject(objectPath);
        return false;
    }
    m_open = true;
    return true;
}

void DBusInstanceChannel::close()
{
    if (!m_open)
        return;
    // Parked callers are answered first, or they would block until their timeout.
    finish(QStringLiteral("The list was closed before the capture."));
    finishClip(QStringLiteral("The list was closed before the clip was saved."));
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName);
    bus.unregisterObject(objectPath);
    m_open = false;
}

void DBusInstanceChannel::Capture()
{
    if (!sameUser(connection(), message().service())) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user who runs Kvetchpad may capture."));
        return;
    }
    setDelayedReply(true);
    // Parked before the signal, so that a finish() called from within the slot finds it. Calls
    // that arrive while one waits join it: three calls give one signal and three replies.
    m_waiting << message();
    if (m_waiting.size() == 1)
        Q_EMIT requested();
}

void DBusInstanceChannel::Clip()
{
    if (!sameUser(connection(), message().service())) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user who runs Kvetchpad may save a clip."));
        return;
    }
    setDelayedReply(true);
    m_clipWaiting << message();
    if (m_clipWaiting.size() == 1)
        Q_EMIT clipRequested();
}

namespace {

void answer(QList<QDBusMessage> &waiting, const QString &failure)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const QDBusMessage &asked : std::as_const(waiting))
        bus.send(failure.isEmpty() ? asked.createReply()
                                   : asked.createErrorReply(QDBusError::Failed, failure));
    waiting.clear();
}

} // namespace

void DBusInstanceChannel::finish(const QString &failure)
{
    answer(m_waiting, failure);
}

void DBusInstanceChannel::finishClip(const QString &failure)
{
    answer(m_clipWaiting, failure);
}

void DBusInstanceChannel::ask(const QString &method, const QString &none)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw Failure(none + QStringLiteral(" (there is no session bus)"));
    if (!bus.interface()->isServiceRegistered(serviceName).value())
        throw Failure(none);
    if (!sameUser(bus, serviceName))
        throw Failure(none);
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
    const QDBusMessage answer = bus.call(call, QDBus::Block, answerTimeout);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        // The owner may leave the bus between the checks above and the call, which is the same
        // case as nobody listening.
        if (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
            throw Failure(none);
        throw Failure(QStringLiteral("kvetchpad: ") + answer.errorMessage());
    }
}

} // namespace kv
