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
    case TrackerKind::Jira:
        break;
    }
    throw TrackerError(TrackerError::Kind::Refused,
                       QStringLiteral("Отправка в %1 пока не сделана: программа отправляет баги только в Redmine.")
                           .arg(profile.kind == TrackerKind::GitLab ? QStringLiteral("GitLab") : QStringLiteral("Jira")));
}

} // namespace kv
