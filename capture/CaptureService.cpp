/*
 * Carries capture and clip requests over the session bus, for the program that serves them and for
 * the command that asks. An incoming call is checked for its user, kept unanswered in a waiting
 * list, and announced by a signal if that list was empty. finish() or finishClip() later answers
 * the whole list with one outcome, which askRunningProgram(), blocked until then, returns on or
 * turns into a Failure. Calls are served only after open() succeeds, and close() fails those still
 * waiting.
 */
#include "capture/CaptureService.h"

#include "base/Failure.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <unistd.h>

namespace kv {

const QString CaptureService::serviceName = QStringLiteral("org.example.kvetchpad");
const QString CaptureService::objectPath = QStringLiteral("/org/example/kvetchpad/Capture");
const QString CaptureService::interfaceName = QStringLiteral("org.example.kvetchpad.Capture");

namespace {

// A capture through the portal may wait for the tester to confirm it on the desktop.
constexpr int answerTimeout = 120 * 1000;

// The uid comes from the bus daemon, not from the caller's message. A lookup that fails, as when
// the name has no owner, counts as another user.
bool sameUser(const QDBusConnection &bus, const QString &name)
{
    const QDBusReply<uint> uid = bus.interface()->serviceUid(name);
    return uid.isValid() && uid.value() == ::getuid();
}

} // namespace

CaptureService::CaptureService(QObject *parent) : QObject(parent) {}

CaptureService::~CaptureService()
{
    close();
}

bool CaptureService::open()
{
    if (m_open)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object is registered before the name, so a caller that finds the name finds the object
    // too.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    if (!bus.registerService(serviceName)) {
        // The path is freed again, so that a later open() can register the object on it.
        bus.unregisterObject(objectPath);
        return false;
    }
    m_open = true;
    return true;
}

void CaptureService::close()
{
    if (!m_open)
        return;
    // Waiting callers are answered first, since giving up the name sends them no reply.
    finish(QStringLiteral("The list was closed before the capture."));
    finishClip(QStringLiteral("The list was closed before the clip was saved."));
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName);
    bus.unregisterObject(objectPath);
    m_open = false;
}

void CaptureService::Capture()
{
    if (!sameUser(connection(), message().service())) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user who runs Kvetchpad may capture."));
        return;
    }
    // Without this Qt would reply as soon as the slot returns, and the caller would take that for
    // a finished capture.
    setDelayedReply(true);
    m_waiting << message();
    // A second call while one waits makes the size 2: it emits nothing and shares the first one's
    // outcome. The message is stored before the signal, so a handler may call finish() directly.
    if (m_waiting.size() == 1)
        Q_EMIT requested();
}

void CaptureService::Clip()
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
    // Emptying the list lets the next call emit its signal again.
    waiting.clear();
}

} // namespace

void CaptureService::finish(const QString &failure)
{
    answer(m_waiting, failure);
}

void CaptureService::finishClip(const QString &failure)
{
    answer(m_clipWaiting, failure);
}

namespace {

void askRunningProgram(const QDBusConnection &bus, const QString &method, const QString &none)
{
    if (!bus.isConnected())
        throw Failure(none + QStringLiteral(" (there is no session bus)"));
    if (!bus.interface()->isServiceRegistered(CaptureService::serviceName).value())
        throw Failure(none);
    if (!sameUser(bus, CaptureService::serviceName))
        throw Failure(none);
    QDBusMessage call = QDBusMessage::createMethodCall(CaptureService::serviceName, CaptureService::objectPath,
                                                       CaptureService::interfaceName, method);
    const QDBusMessage answer = bus.call(call, QDBus::Block, answerTimeout);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        // The program may quit between the checks above and the call, which reads the same as none
        // running. Other errors keep their text, such as the failure given to finish().
        if (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
            throw Failure(none);
        throw Failure(QStringLiteral("kvetchpad: ") + answer.errorMessage());
    }
}

} // namespace

void requestCapture()
{
    askRunningProgram(QDBusConnection::sessionBus(), QStringLiteral("Capture"),
                      QStringLiteral("kvetchpad: no Kvetchpad of this user has a bug list open to capture into"));
}

void requestClip()
{
    askRunningProgram(QDBusConnection::sessionBus(), QStringLiteral("Clip"),
                      QStringLiteral("kvetchpad: no Kvetchpad of this user has a bug list open to save a clip into"));
}

} // namespace kv
