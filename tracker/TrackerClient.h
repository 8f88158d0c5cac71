#pragma once

#include "base/Failure.h"
#include "tracker/TrackedBug.h"
#include "tracker/TrackerProfile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kv {

class AttachmentSet;

// A tracker's refusal or an unreachable server; the message is the one the tester sees
// (Russian, with the server's own reason where it gave one, never the token).
class TrackerError : public Failure {
public:
    enum class Kind {
        Unreachable, // no answer, a timeout, 5xx: try again later
        Refused,     // the token or its rights (401/403), an unknown project: nothing goes until fixed
        Rejected,    // this bug refused (422, a picture too large): the others go on
    };
    TrackerError(Kind kind, const QString &message,
                 std::optional<std::chrono::milliseconds> retryAfter = std::nullopt)
        : Failure(message), m_kind(kind), m_retryAfter(retryAfter)
    {
    }
    Kind kind() const noexcept { return m_kind; }
    // How long the server asked to be left alone (its Retry-After), if it said.
    std::optional<std::chrono::milliseconds> retryAfter() const noexcept { return m_retryAfter; }
    void setRetryAfter(std::optional<std::chrono::milliseconds> wait) noexcept { m_retryAfter = wait; }

private:
    Kind m_kind;
    std::optional<std::chrono::milliseconds> m_retryAfter;
};

struct TrackerPriority {
    QString id;   // what TrackerProfile::priorities holds
    QString name; // what the tester sees
};

// What "Проверить" learns from the server.
struct TrackerCheck {
    QString user;                       // whom the token belongs to
    QString projectName;
    QList<TrackerPriority> priorities;  // GitLab: the project's labels
    QStringList requiredFields;         // fields the project requires that the program does not fill
};

// One kind of tracker. Every call blocks until the server has answered, so it runs on the
// sender's worker thread with a network manager of that thread.
class TrackerClient {
public:
    virtual ~TrackerClient() = default;

    // Who the token belongs to, whether the project exists, its priorities. Throws TrackerError.
    virtual TrackerCheck check() = 0;
    // The issue already made for `bug` (its id() in the description), if any; a tracker that
    // attaches files to an issue once it exists adds those of `files` it lacks. Throws
    // TrackerError.
    virtual std::optional<QUrl> find(const TrackedBug &bug, AttachmentSet &files) = 0;
    // Uploads `files` (streamed from them) and makes the issue with `priority` (empty: the
    // tracker's default). A file the server refuses for itself (too large) is left out
    // (AttachmentSet::leaveOut) and the issue made with the rest. Returns the address.
    // Throws TrackerError.
    virtual QUrl create(const TrackedBug &bug, const QString &priority, AttachmentSet &files) = 0;
};

std::unique_ptr<TrackerClient> makeTrackerClient(const TrackerProfile &profile, const QString &token,
                                                 QNetworkAccessManager &network);

} // namespace kv
