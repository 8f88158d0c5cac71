#pragma once

#include "tracker/AttachmentSet.h"
#include "tracker/ForgeHttp.h"
#include "tracker/TrackerClient.h"

#include <QUrlQuery>

namespace kv {

// Redmine's REST API (JSON): the key in the X-Redmine-API-Key header, each picture posted raw
// to /uploads.json and named by its token in the new issue. The requests go through ForgeHttp
// as the other kinds' do (its limits, its deadline, its blanking of the key); a request fails as
// Unreachable when no byte moves for `timeoutMs`, or when another part of the program aborts the
// network manager's requests.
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
    using Answer = ForgeHttp::Answer;

    QUrl url(const QString &path, const QUrlQuery &query = {}) const;
    // `answer` when no status that every call reads alike is in it: a 5xx or 429 throws
    // Unreachable, 401, 403 and a redirect throw Refused. Other statuses are the caller's to judge.
    const Answer &judged(const Answer &answer) const;
    Answer getJson(const QString &path, const QUrlQuery &query = {});
    QString upload(const AttachmentSet::File &file);
    [[noreturn]] void projectNotFound() const;
    [[noreturn]] void reject(const Answer &answer, const QString &what) const;

    TrackerProfile m_profile;
    ForgeHttp m_http;
};

} // namespace kv
