#pragma once

#include "tracker/AttachmentSet.h"
#include "tracker/ForgeHttp.h"
#include "tracker/TrackerClient.h"

#include <QJsonArray>
#include <QSet>

#include <chrono>

namespace kv {

// A project on Jira Cloud or Jira Data Center, named by its key, through REST API v2, which both
// still serve. (Cloud's v3 wants descriptions as Atlassian Document Format; v2 takes the plain
// text the bug is made of.) Issues are made as the type "Bug"; severities map to priority names.
//
// The one token string carries both ways of signing in: "e-mail:API token" (Jira Cloud, or a
// Data Center user name and password) is sent as HTTP Basic; anything without a colon is a Data
// Center personal access token, sent as "Authorization: Bearer". Neither form is ever put into
// an address or a message.
//
// The issue is made first and its pictures attached to it after; a program killed between the
// two finds the issue by its id line and attaches what it lacks (by file name) before it counts
// as made, so no picture is lost.
class JiraClient : public TrackerClient {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};

    JiraClient(const TrackerProfile &profile, const QString &token, QNetworkAccessManager &network,
               std::chrono::milliseconds timeout = defaultTimeout);

    TrackerCheck check() override;
    std::optional<QUrl> find(const TrackedBug &bug, AttachmentSet &files) override;
    QUrl create(const TrackedBug &bug, const QString &priority, AttachmentSet &files) override;

private:
    // The items of a list paged by startAt, under whichever of `keys` the server uses.
    QJsonArray startAtPages(const QByteArray &path, std::initializer_list<const char *> keys);
    QJsonArray searchIssues(const QString &jql);
    // Uploads those of `files` whose names are not among `attached`.
    void attach(const QString &issueKey, AttachmentSet &files, const QSet<QString> &attached);
    QUrl browseUrl(const QString &issueKey) const;

    TrackerProfile m_profile;
    ForgeHttp m_http;
    // Jira Cloud removed GET /search (it answers 410 Gone) for GET /search/jql, which Data Center
    // does not have; the first 410 switches to the new one.
    bool m_searchJql = false;
};

} // namespace kv
