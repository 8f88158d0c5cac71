/*
 * Picks the client class by the profile's kind. RedmineClient keeps `network` as a reference, so
 * the manager must outlive the client.
 */
#include "tracker/GitLabClient.h"
#include "tracker/JiraClient.h"
#include "tracker/RedmineClient.h"
#include "tracker/TrackerClient.h"

namespace kv {

std::unique_ptr<TrackerClient> makeTrackerClient(const TrackerProfile &profile, const QString &token,
                                                 QNetworkAccessManager &network)
{
    switch (profile.kind) {
    case TrackerKind::Redmine:
        return std::make_unique<RedmineClient>(profile, token, network);
    case TrackerKind::GitLab:
        return std::make_unique<GitLabClient>(profile, token, network);
    case TrackerKind::Jira:
        return std::make_unique<JiraClient>(profile, token, network);
    }
    // Reached only by a value outside the enum; without a default label, the compiler can still
    // warn of an unhandled kind.
    throw TrackerError(TrackerError::Kind::Refused, QStringLiteral("Неизвестный вид трекера."));
}

} // namespace kv
