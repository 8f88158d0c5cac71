#pragma once

#include "tracker/AttachmentSet.h"
#include "tracker/TrackerClient.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QUrlQuery>

class QIODevice;

namespace kv {

// Redmine's REST API (JSON): the key in the X-Redmine-API-Key header, each picture posted raw
// to /uploads.json and named by its token in the new issue. Each request waits in a local event
// loop of the calling thread; it fails as Unreachable when no byte moves for `timeoutMs`, or
// when another part of the program aborts the network manager's requests.
class RedmineClient : public TrackerClient {
public:
    static constexpr int defaultTimeoutMs = 30000;

    RedmineClient(const TrackerProfile &profile, const QString &token, QNetworkAccessManager &network,
                  int timeoutMs = defaultTimeoutMs);

    // The project's fields that it requires are not asked for: only an administrator's key may
    // read the custom fields, so requiredFields stays empty.
    TrackerCheck check() override;
    std::optional<QUrl> find(const TrackedBug &bug, AttachmentSet &files) override;
    QUrl create(const TrackedBug &bug, const QString &priority, AttachmentSet &files) override;

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    enum class Verb { Get, Post };

    QUrl url(const QString &path, const QUrlQuery &query = {}) const;
    // Sends the request and waits for the answer; a network failure or a 5xx throws Unreachable,
    // 401 and 403 throw Refused. Other statuses are the caller's to judge.
    Answer send(Verb verb, const QUrl &url, const QByteArray &contentType, QIODevice *body);
    Answer getJson(const QString &path, const QUrlQuery &query = {});
    QString upload(const AttachmentSet::File &file);
    [[noreturn]] void reject(const Answer &answer, const QString &what) const;

    TrackerProfile m_profile;
    QByteArray m_token;
    QNetworkAccessManager &m_network;
    int m_timeoutMs;
};

} // namespace kv
