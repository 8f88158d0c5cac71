#pragma once

#include "tracker/AttachmentSet.h"
#include "tracker/TrackerClient.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkRequest;
class QHttpMultiPart;

namespace kv {

// The requests of the GitLab and Jira clients, each sent and waited for on the calling thread (a
// local event loop per request), and the answers turned into TrackerError the way TrackerClient
// promises. The credentials go only into a header: never into an address, and never to anything
// but the tracker itself (redirects are not followed; plain http only to a loopback address).
class ForgeHttp {
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Answer {
        int status = 0;
        QByteArray reason;
        QByteArray body;
        QList<Header> headers;

        QByteArray header(const QByteArray &name) const;
        QJsonDocument json() const;
    };

    // What a 400, 413 or 422 refuses: only the bug being sent (Rejected), or everything that
    // follows, as a query the server cannot take does (Refused).
    enum class Scope { Project, Bug };

    // `server`: the tracker's root with any path prefix. `notFound`: the message for a 404, which
    // on every call the clients make means the project is unknown or hidden from the token.
    ForgeHttp(QNetworkAccessManager &network, const QUrl &server, const QString &notFound,
              std::chrono::milliseconds timeout);

    // The header that proves who asks, and every form of the secret it carries, which no error
    // message may repeat.
    void setCredentials(const QByteArray &header, const QByteArray &value, QList<QByteArray> secrets);

    // `path` and `query` already percent-encoded (a project "group%2Fgame" stays one segment).
    QUrl url(const QByteArray &path, const QByteArray &query = {}) const;

    // Any HTTP status comes back as an Answer; no answer at all throws Unreachable, and so does
    // an interruption requested of the calling thread (QThread::requestInterruption), which
    // ends the request within a tenth of a second.
    Answer get(const QUrl &url);
    Answer postJson(const QUrl &url, const QJsonDocument &json);
    // A multipart/form-data body with one part named "file" read from `file` while it is sent,
    // never held in memory as a whole.
    Answer postFile(const QUrl &url, const AttachmentSet::File &file, const QList<Header> &extraHeaders = {});

    // Returns `answer` when it is a 2xx, else throws the TrackerError its status means.
    const Answer &expectOk(const Answer &answer, Scope scope) const;
    [[noreturn]] void fail(const Answer &answer, Scope scope) const;

    // The server's own reason in an error body (GitLab's "message"/"error", Jira's
    // "errorMessages"/"errors"), or else (when `orReason`) the status line's reason.
    static QString serverText(const Answer &answer, bool orReason = true);

    // `text` with every form of the secret blanked out.
    QString withoutSecrets(QString text) const;


private:
    Answer send(const QNetworkRequest &request, const QByteArray &verb,
                const QByteArray &data = {}, QHttpMultiPart *multiPart = nullptr);
    QNetworkRequest request(const QUrl &url) const;

    QNetworkAccessManager &m_network;
    QUrl m_server;
    QString m_notFound;
    std::chrono::milliseconds m_timeout;
    QByteArray m_authHeader;
    QByteArray m_authValue;
    QList<QByteArray> m_secrets;
};

} // namespace kv
