#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kv {

enum class TrackerKind { Redmine, GitLab, Jira };

struct TrackerKindInfo {
    TrackerKind kind;
    // In `--tracker=KEY:ADDRESS`, in --help and its messages, and in the saved settings: a key
    // once released stays, or the profiles saved with it are lost at the next start.
    const char *key;
    // In messages about an address: "В адресе … нет проекта Redmine".
    const char16_t *title;
    // In the "Трекер" window's list of trackers.
    const char16_t *shown;
};

// Every kind of tracker bugs can be handed to, in the enum's order. The argument, --help, the
// messages, the settings and the window all list the kinds from here; a kind also needs its
// address rules (TrackerProfile) and its client (makeTrackerClient), whose switches stop the
// build until it has them.
inline constexpr std::array trackerKindTable = {
    TrackerKindInfo{TrackerKind::Redmine, "redmine", u"Redmine", u"Redmine"},
    TrackerKindInfo{TrackerKind::GitLab, "gitlab", u"GitLab", u"GitLab"},
    TrackerKindInfo{TrackerKind::Jira, "jira", u"Jira", u"Jira (Cloud или Data Center)"},
};

const TrackerKindInfo &trackerKindInfo(TrackerKind kind);
QString trackerKindKey(TrackerKind kind); // "redmine", "gitlab", "jira"
// The kind of an exact key; none for any other text.
std::optional<TrackerKind> trackerKindForKey(QStringView key);
// The keys as a sentence lists them: "redmine, gitlab or jira" with `lastJoin` " or ".
QString trackerKindKeys(QStringView lastJoin);

} // namespace kv
