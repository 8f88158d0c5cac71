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
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class QHttpMultiPart;
class QIODevice;
class QNetworkReply;

namespace kv {

// The requests of every tracker client, each sent and waited for on the calling thread (a local
// event loop per request), and the answers turned into TrackerError the way TrackerClient
// promises. The credentials go only into a header: never into an address, and never to anything
// but the tracker itself (redirects are not followed; plain http only to a loopback address).
//
// A server is trusted with nothing that could hold the sender for good: an answer is read as it
// arrives and given up past answerLimit, and every request has an overall deadline besides the
// silence it may keep (`timeout`), so that a server dribbling a byte at a time cannot keep it.
class ForgeHttp {
public:
    using Header = QPair<QByteArray, QByteArray>;

    // Far above any page of issues the clients ask for, far below what would hurt the machine.
    static constexpr qsizetype answerLimit = 4 * 1024 * 1024;
    // The deadline of a request with a small body; KVETCHPAD_TRACKER_DEADLINE_MS sets it, for
    // tests. Above the clients' silence timeouts, so that a server that says nothing is told by
    // its silence.
    static constexpr std::chrono::milliseconds defaultDeadline{90'000};
    // What an upload is allowed on top of it: its bytes at a slow but working line.
    static constexpr qint64 slowestUploadBytesPerSecond = 64 * 1024;
    // The longest a Retry-After is followed; a longer one is cut to it.
    static constexpr std::chrono::milliseconds longestRetryAfter{60 * 60 * 1000};

    struct Answer {
        int status = 0;
        QByteArray reason;
        QByteArray body;
        QList<Header> headers;

        QByteArray header(const QByteArray &name) const;
        QJsonDocument json() const;
        // The wait its Retry-After asks for (seconds, or an HTTP date read against the
        // server's own Date), at most longestRetryAfter; none when absent or unreadable.
        std::optional<std::chrono::milliseconds> retryAfter() const;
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
    // The message for a server that gave no answer at all, from the system's reason; each kind
    // of tracker words it its own way.
    void setUnreachableWording(std::function<QString(const QString &reason)> wording);

    // `path` and `query` already percent-encoded (a project "group%2Fgame" stays one segment).
    QUrl url(const QByteArray &path, const QByteArray &query = {}) const;

    // Any HTTP status comes back as an Answer. No answer at all throws Unreachable, and so do an
    // answer over answerLimit, the deadline (defaultDeadline, and for a body its bytes at
    // slowestUploadBytesPerSecond), and an interruption requested of the calling thread
    // (QThread::requestInterruption), which ends the request within a tenth of a second.
    Answer get(const QUrl &url);
    Answer postJson(const QUrl &url, const QJsonDocument &json);
    // A multipart/form-data body with one part named "file" read from `file` while it is sent,
    // never held in memory as a whole.
    Answer postFile(const QUrl &url, const AttachmentSet::File &file, const QList<Header> &extraHeaders = {});
    // The rest of `body` (open, seekable, its size known) as the raw body, read while it is sent.
    Answer postDevice(const QUrl &url, const QByteArray &contentType, QIODevice *body);

    // Returns `answer` when it is a 2xx, else throws the TrackerError its status means.
    const Answer &expectOk(const Answer &answer, Scope scope) const;
    [[noreturn]] void fail(const Answer &answer, Scope scope) const;

    // The server's own reason in an error body (GitLab's "message"/"error", Jira's
    // "errorMessages"/"errors"), or else (when `orReason`) the status line's reason.
    static QString serverText(const Answer &answer, bool orReason = true);

    // `text` with every form of the secret blanked out.
    QString withoutSecrets(QString text) const;
    // Throws the error every client's messages go out as: blanked by withoutSecrets, and
    // carrying the server's Retry-After when `answer` has one.
    [[noreturn]] void raise(TrackerError::Kind kind, const QString &message,
                            const Answer *answer = nullptr) const;


private:
    // `start` makes the reply; `uploadBytes` sizes the deadline.
    Answer send(qint64 uploadBytes, const std::function<QNetworkReply *()> &start);
    QNetworkRequest request(const QUrl &url) const;

    QNetworkAccessManager &m_network;
    QUrl m_server;
    QString m_notFound;
    std::chrono::milliseconds m_timeout;
    QByteArray m_authHeader;
    QByteArray m_authValue;
    QList<QByteArray> m_secrets;
    std::function<QString(const QString &reason)> m_unreachable;
    std::chrono::milliseconds m_deadline;
};

} // namespace kv
