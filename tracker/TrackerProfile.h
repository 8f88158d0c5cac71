#pragma once

#include "report/Severity.h"
#include "tracker/TrackerKinds.h"

#include <QString>
#include <QUrl>

#include <array>

namespace kv {

// Where a tester's bugs go: the kind of tracker, the server, the project in it, and how each
// severity maps to one of the project's priorities (GitLab: labels). The token is not part of
// the profile: it lives in the keyring or comes from the environment, never with the settings.
struct TrackerProfile {
    TrackerKind kind = TrackerKind::Redmine;
    // The server's root, with any path prefix the tracker is installed under, without the
    // project's part: http://127.0.0.1:3300, https://gitlab.example.org, https://x.atlassian.net.
    QUrl server;
    // Redmine: the project's identifier; GitLab: "group/subgroup/project"; Jira: the project key.
    QString project;
    // Whether lists started from now on are handed to the tracker.
    bool sendNewLists = false;
    // Per severity (indexed by Severity): the tracker's priority id (Redmine), label (GitLab) or
    // priority name (Jira); empty leaves the tracker's default.
    std::array<QString, severityCount> priorities{};

    // "redmine:http://127.0.0.1:3300/projects/game", as `--tracker=` takes it. Throws Failure
    // with a message the tester can act on.
    static TrackerProfile fromArgument(const QString &kindAndAddress);
    // The project's own address in its tracker: Redmine …/projects/<id>, GitLab
    // …/<group>/<project>, Jira …/projects/<KEY> or …/browse/<KEY>. Throws Failure; refuses plain
    // http to anything but a loopback address.
    static TrackerProfile fromAddress(TrackerKind kind, const QString &address);
    // The project's own address, as fromAddress takes it back.
    QString address() const;

    QString priorityFor(Severity severity) const { return priorities[size_t(severity)]; }
};

} // namespace kv
