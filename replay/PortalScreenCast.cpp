/*
 * Obtains a PipeWire connection to a screen from the ScreenCast portal, as a chain of asynchronous
 * D-Bus calls. start() reads the portal's properties; CreateSession, SelectSources and Start then
 * go through ask(), each continuing when its Response signal reaches onResponse(), and
 * openRemote() fetches the descriptor. m_requestPath and m_then hold one request, so the next may
 * be asked only after the last is answered. m_done marks that an outcome has been announced, after
 * which refuse() stays silent.
 */
#include "replay/PortalScreenCast.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QSettings>

#include <memory>

#include <fcntl.h>

namespace kv {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString tokenKey = QStringLiteral("replay/restoreToken");

constexpr uint monitorSource = 1;
constexpr uint embeddedCursor = 2;
// Kept until the tester revokes it, across runs.
constexpr uint persistUntilRevoked = 2;

// Request and session names must not repeat within the run, whichever object asks.
int nextNumber()
{
    static int number = 0;
    return ++number;
}

// The program's own settings file, the one the rest of the program keeps its choices in.
std::unique_ptr<QSettings> settings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kvetchpad"),
                                       QStringLiteral("kvetchpad"));
}

} // namespace

PortalScreenCast::PortalScreenCast(QObject *parent, const QString &service) : QObject(parent), m_service(service) {}

// Ends the cast on the desktop's side without waiting for a reply. The path is empty when no
// session was created or the desktop has closed it already.
PortalScreenCast::~PortalScreenCast()
{
    if (!m_session.isEmpty())
        QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
            m_service, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
}

// The properties are read first because an error here shows that there is no such portal, and
// because the version and the cursor modes decide what selectSources() may ask for.
void PortalScreenCast::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        refuse(QStringLiteral("нет сеансовой шины D-Bus, через которую зовут портал рабочего стола"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("GetAll"));
    call << screenCast;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // With this object as the watcher's parent and as the context, a reply that comes after its
    // destruction calls nothing.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *pending) {
        pending->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *pending;
        if (reply.isError() || !reply.value().contains(QStringLiteral("version"))) {
            refuse(QStringLiteral("у рабочего стола нет портала записи экрана (%1)").arg(reply.error().message()));
            return;
        }
        const QVariantMap properties = reply.value();
        // Sessions and requests draw from one counter. In process 4321 the first session is
        // kvetchpad4321_1, and the request that creates it is kvetchpad_replay4321_2.
        QVariantMap options{{QStringLiteral("session_handle_token"),
                             QStringLiteral("kvetchpad%1_%2").arg(QCoreApplication::applicationPid()).arg(nextNumber())}};
        ask(QStringLiteral("CreateSession"), {}, options, [this, properties](const QVariantMap &results) {
            m_session = results.value(QStringLiteral("session_handle")).toString();
            // Connected as soon as the path is known, so that a close during the remaining steps
            // reaches onClosed() as well.
            QDBusConnection::sessionBus().connect(m_service, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                  QStringLiteral("Closed"), this, SLOT(onClosed()));
            selectSources(properties);
        });
    });
}

void PortalScreenCast::selectSources(const QVariantMap &properties)
{
    QVariantMap options{{QStringLiteral("types"), monitorSource}, {QStringLiteral("multiple"), false}};
    // The property is a set of bits: 3 & 2 is not zero and asks for the cursor in the picture,
    // while 1 & 2 is zero and leaves the portal's default. A missing property reads as 0.
    if (properties.value(QStringLiteral("AvailableCursorModes")).toUInt() & embeddedCursor)
        options.insert(QStringLiteral("cursor_mode"), embeddedCursor);
    // Portals before version 4 know neither the token nor how long to keep the permission.
    QString token;
    if (properties.value(QStringLiteral("version")).toUInt() >= 4) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        token = settings()->value(tokenKey).toString();
        if (!token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
    }
    // A kept token the portal does not take (another desktop's, a damaged settings file) would
    // turn every later run down: it is forgotten and the tester asked as on a first run.
    std::function<void(const QString &)> turnedDown;
    // This cannot go round endlessly: the second pass finds no token, leaves turnedDown empty, and
    // a further error goes to refuse(). Only an error reply to the call itself leads here, not a
    // cancelled or refused response.
    if (!token.isEmpty())
        turnedDown = [this, properties](const QString &) {
            settings()->remove(tokenKey);
            selectSources(properties);
        };
    ask(
        QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(m_session))}, options,
        [this](const QVariantMap &) {
            // Asked from the answer to SelectSources, since the portal must know the sources
            // before it starts the session.
            ask(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {},
                [this](const QVariantMap &results) { openRemote(results); });
        },
        turnedDown);
}

void PortalScreenCast::openRemote(const QVariantMap &results)
{
    quint32 node = 0;
    bool found = false;
    // An array of structures, each a node number and a map of properties. All are read to keep the
    // argument's position right, but only the first node is used.
    const auto streams = results.value(QStringLiteral("streams")).value<QDBusArgument>();
    streams.beginArray();
    while (!streams.atEnd()) {
        quint32 id = 0;
        QVariantMap streamProperties;
        streams.beginStructure();
        streams >> id >> streamProperties;
        streams.endStructure();
        if (!found)
            node = id;
        found = true;
    }
    streams.endArray();
    if (!found) {
        refuse(QStringLiteral("рабочий стол не дал ни одного экрана"));
        return;
    }
    // A restore token is good for one use and the portal hands out a new one on success, so the
    // kept one is overwritten each time.
    const QString token = results.value(QStringLiteral("restore_token")).toString();
    if (!token.isEmpty()) {
        settings()->setValue(tokenKey, token);
    }

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, portalPath, screenCast,
                                                       QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, node](QDBusPendingCallWatcher *pending) {
        pending->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *pending;
        if (reply.isError() || !reply.value().isValid()) {
            refuse(QStringLiteral("портал рабочего стола не открыл PipeWire (%1)").arg(reply.error().message()));
            return;
        }
        // The reply's descriptor closes with it; the stream gets one of its own.
        const int fd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            refuse(QStringLiteral("портал рабочего стола не открыл PipeWire"));
            return;
        }
        // Set before the signal, so that a close from now on is reported as an ending and not as a
        // refusal. The receiver has to close `fd`.
        m_done = true;
        Q_EMIT granted(fd, node);
    });
}

void PortalScreenCast::ask(const QString &method, const QList<QVariant> &arguments, QVariantMap options,
                           std::function<void(const QVariantMap &)> then,
                           std::function<void(const QString &)> turnedDown)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The portal names the request after our bus name and the token we choose; listening
    // before calling is the only way not to miss a quick answer.
    const QString token = QStringLiteral("kvetchpad_replay%1_%2").arg(QCoreApplication::applicationPid()).arg(nextNumber());
    // The bus name :1.42 becomes 1_42, so the path ends in /request/1_42/ and the token.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    m_requestPath = portalPath + QStringLiteral("/request/") + sender + u'/' + token;
    // Stored before the call is sent, because onResponse() takes the continuation from here.
    m_then = std::move(then);
    bus.connect(m_service, m_requestPath, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                this, SLOT(onResponse(uint, QVariantMap)));
    // Must be the token the path above ends in, or the portal answers on a path nobody listens to.
    options.insert(QStringLiteral("handle_token"), token);

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, portalPath, screenCast, method);
    call.setArguments(arguments);
    call << options;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, turnedDown](QDBusPendingCallWatcher *pending) {
        pending->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *pending;
        // A good reply only says that the request was accepted; its outcome comes with the
        // Response signal.
        if (!reply.isError())
            return;
        // Done before turnedDown, which may call ask() again and overwrite m_requestPath; the old
        // connection could then no longer be named.
        stopListening();
        if (turnedDown)
            turnedDown(reply.error().message());
        else
            refuse(QStringLiteral("портал рабочего стола отказал (%1)").arg(reply.error().message()));
    });
}

void PortalScreenCast::stopListening()
{
    // The arguments must match those of the connect in ask(), or nothing is disconnected.
    QDBusConnection::sessionBus().disconnect(m_service, m_requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalScreenCast::onResponse(uint response, const QVariantMap &results)
{
    // A request is answered once. As after a failed call, this must come before the continuation
    // replaces m_requestPath.
    stopListening();
    if (response == 1) {
        refuse(QStringLiteral("её отменили"));
        return;
    }
    if (response != 0) {
        refuse(QStringLiteral("рабочий стол отказал"));
        return;
    }
    // Moved out before it runs: the continuation may call ask(), which assigns m_then and would
    // destroy the function in the middle of its own call.
    auto then = std::move(m_then);
    m_then = nullptr;
    if (then)
        then(results);
}

void PortalScreenCast::onClosed()
{
    // The session is gone, so the destructor must not ask to close it.
    m_session.clear();
    if (m_done)
        Q_EMIT ended(QStringLiteral("Запись экрана прервана: рабочий стол прекратил показ экрана."));
    else
        refuse(QStringLiteral("рабочий стол закрыл сеанс записи"));
}

void PortalScreenCast::refuse(const QString &reason)
{
    // One attempt can fail twice, for example when the session closes and the call still under way
    // then returns an error. Only the first reason is told.
    if (m_done)
        return;
    m_done = true;
    Q_EMIT refused(QStringLiteral("Запись экрана не разрешена: %1.").arg(reason));
}

} // namespace kv
