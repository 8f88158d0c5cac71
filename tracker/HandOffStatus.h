#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kv {

// waiting + sent + failed: every bug the outbox holds.
struct HandOffStatus {
    int waiting = 0; // in the outbox, not yet sent (being sent or waiting for a retry)
    int sent = 0;
    int failed = 0;  // refused for good (Rejected): kept in the outbox with its reason
    QString reason;  // the last error, empty when the last attempt went through
    // Nothing is sent until a new HandOff or retarget(): the tracker refused the token,
    // its rights or the project (Refused); `reason` says which.
    bool stopped = false;
    QDateTime nextTry;    // when the sender tries again after an unreachable server
    QStringList failures; // "<bug id>: <reason>" for every failed bug
    QStringList skipped;  // outbox files that could not be read, with the reason: never sent
    QStringList notes;    // "<bug id>: <note>" for every sent bug that went without a file
};

} // namespace kv
