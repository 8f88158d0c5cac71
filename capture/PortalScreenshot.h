#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace kv {

// A screenshot asked of the desktop portal (org.freedesktop.portal.Screenshot), the one way a
// program may read the screen on Wayland. The answer comes as the request's Response signal,
// to which it subscribes before it calls, so that an answer given at once is not missed.
class PortalScreenshot : public QObject {
    Q_OBJECT
public:
    explicit PortalScreenshot(QObject *parent = nullptr);

    // Asks for a screenshot of the whole output; answers with taken() or failed(). A request
    // still open is left to finish first.
    void request();
    bool isBusy() const { return !m_requestPath.isEmpty(); }

Q_SIGNALS:
    void taken(const QImage &image);
    void failed(const QString &message);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);

private:
    void finish();
    void fail(const QString &message);

    QString m_requestPath;
    int m_requests = 0;
};

} // namespace kv
