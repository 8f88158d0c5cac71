#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace kv {

// The desktop's ScreenCast portal asked for one monitor: a session, the sources, the start and
// the PipeWire connection the stream is read through. Everything is asynchronous over D-Bus, on
// the event loop of the object's thread; the answer is one of the two signals. The portal may
// hand out a token with which a later run is let in without asking the tester again; it is
// kept in the settings under "replay/restoreToken".
class PortalScreenCast : public QObject {
    Q_OBJECT

public:
    explicit PortalScreenCast(QObject *parent = nullptr,
                              const QString &service = QStringLiteral("org.freedesktop.portal.Desktop"));
    ~PortalScreenCast() override;

    void start();

Q_SIGNALS:
    // `fd` is a PipeWire connection now owned by the receiver; `node` the stream to read.
    void granted(int fd, quint32 node);
    // The whole message for the tester, «Запись экрана не разрешена: …».
    void refused(const QString &message);
    // The desktop stopped the cast it had granted (the tester ended it from the desktop's own
    // controls): «Запись экрана прервана: …».
    void ended(const QString &message);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);
    void onClosed();

private:
    // Calls `method` and hands its answer to `then`; a call the portal turns down goes to
    // `turnedDown` with the portal's reason, or refuses the cast when there is none.
    void ask(const QString &method, const QList<QVariant> &arguments, QVariantMap options,
             std::function<void(const QVariantMap &)> then,
             std::function<void(const QString &)> turnedDown = nullptr);
    void stopListening();
    void selectSources(const QVariantMap &properties);
    void openRemote(const QVariantMap &results);
    void refuse(const QString &reason);

    QString m_service;
    QString m_session;
    QString m_requestPath;
    std::function<void(const QVariantMap &)> m_then;
    bool m_done = false;
};

} // namespace kv
