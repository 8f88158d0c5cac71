/*
 * Asks the desktop portal for a screenshot and reports a picture or a failure message. request()
 * works out the path of the request object in advance, listens for its Response there, and then
 * makes the call without blocking. Either an error reply to the call or the Response ends the
 * request, and both go through finish(). m_requestPath is the subscription's address and also the
 * busy flag, so one request runs at a time.
 */
#include "capture/PortalScreenshot.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QUrl>

namespace kv {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

PortalScreenshot::PortalScreenshot(QObject *parent) : QObject(parent) {}

void PortalScreenshot::request()
{
    if (isBusy())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Emitted directly because m_requestPath is still empty here, and fail() stays silent when
        // nothing is open.
        Q_EMIT failed(QStringLiteral("Снимок экрана не сделан: нет сеансовой шины D-Bus, "
                                     "через которую зовут портал рабочего стола."));
        return;
    }
    // The portal names the request after our bus name and the token we choose.
    const QString token = QStringLiteral("kvetchpad%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_requests);
    // A bus name of ":1.42" becomes "1_42", so the first request of process 900 gets a path ending
    // in "/request/1_42/kvetchpad900_1".
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    m_requestPath = portalPath + QStringLiteral("/request/") + sender + u'/' + token;
    bus.connect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                SLOT(onResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
        QStringLiteral("Screenshot"));
    // The token must be the one in m_requestPath, or the Response would come from a path nobody
    // listens to.
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token},
                                     {QStringLiteral("interactive"), false},
                                     {QStringLiteral("modal"), false}};
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *pending) {
        pending->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *pending;
        // A successful reply needs no action, as the picture comes with the Response.
        if (reply.isError())
            fail(QStringLiteral("Снимок экрана не сделан: портал рабочего стола отказал (%1).")
                     .arg(reply.error().message()));
    });
}

void PortalScreenshot::onResponse(uint response, const QVariantMap &results)
{
    if (response == 1) {
        fail(QStringLiteral("Снимок экрана не сделан: его отменили."));
        return;
    }
    if (response != 0) {
        fail(QStringLiteral("Снимок экрана не сделан: рабочий стол отказал."));
        return;
    }
    // A result without "uri" gives an empty URL, which is not a local file and so fails below.
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    QImage image;
    if (!uri.isLocalFile() || !image.load(uri.toLocalFile())) {
        fail(QStringLiteral("Снимок экрана не сделан: картинку портала рабочего стола «%1» "
                                 "не удалось прочитать.")
                 .arg(uri.toDisplayString()));
        return;
    }
    // The request is closed before the signal, so a handler of taken() can call request() again at
    // once.
    finish();
    Q_EMIT taken(image);
}

void PortalScreenshot::finish()
{
    // The arguments must match those of connect() in request(), so the path is cleared only
    // afterwards.
    QDBusConnection::sessionBus().disconnect(portalService, m_requestPath, requestInterface,
                                             QStringLiteral("Response"), this,
                                             SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

void PortalScreenshot::fail(const QString &message)
{
    // The call's error and a Response can both report a failure; the first closes the request and
    // the second is ignored.
    if (!isBusy())
        return;
    finish();
    Q_EMIT failed(message);
}

} // namespace kv
