#pragma once

#include "tracker/ForgeHttp.h"
#include "tracker/AttachmentSet.h"
#include "tracker/TrackerClient.h"

#include <QJsonArray>

#include <chrono>

namespace kv {

// A project on a GitLab server, through its REST API v4. The project is named by its full path
// ("group/subgroup/game", one URL-encoded segment); the token is a personal, project or group
// access token sent in the PRIVATE-TOKEN header. Pictures go first to the project's uploads;
// the description then carries the Markdown each upload returned, so an issue never
// exists without its pictures. Severities map to the project's labels.
class GitLabClient : public TrackerClient {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};

    GitLabClient(const TrackerProfile &profile, const QString &token, QNetworkAccessManager &network,
                 std::chrono::milliseconds timeout = defaultTimeout);

    TrackerCheck check() override;
    std::optional<QUrl> find(const TrackedBug &bug, AttachmentSet &files) override;
    QUrl create(const TrackedBug &bug, const QString &priority, AttachmentSet &files) override;

private:
    QByteArray projectPath(const QByteArray &rest = {}) const;
    // Every item of a paged list, following the server's X-Next-Page.
    QJsonArray allPages(const QByteArray &path, const QByteArray &query);

    TrackerProfile m_profile;
    ForgeHttp m_http;
};

} // namespace kv
