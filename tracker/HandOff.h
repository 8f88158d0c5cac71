#pragma once

#include "tracker/TrackedBug.h"
#include "tracker/TrackerClient.h"
#include "tracker/TrackerProfile.h"
#include "tracker/TrackerSending.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kv {

// The bug entry window's one door to the tracker. Each saved bug is first written into the
// outbox beside the report (a hidden folder of one atomic file per bug), then sent by a worker
// thread; a bug that fails keeps its reason and is tried again with back-off; a new HandOff on
// the same folder (a program started again, a list continued) sends what the outbox holds.
class HandOff : public QObject, public TrackerSending {
    Q_OBJECT
public:
    using Status = HandOffStatus;

    // `reportFolder`: the folder of the report (index.html). Starts sending what the outbox
    // holds. Throws Failure when the outbox cannot be made or opened.
    //
    // After an unreachable server the sender waits 2 s, then twice as long each time, at most
    // 5 min; the environment variable KVETCHPAD_TRACKER_RETRY_MS sets the first wait (the
    // longest is then 150 times it), for tests.
    HandOff(const TrackerProfile &profile, const QString &token, const QString &reportFolder,
            QObject *parent = nullptr);
    // Stops the worker at once (requests under way are aborted); what is unsent stays in the
    // outbox.
    ~HandOff() override;

    // The id of the list the report `reportName` holds now, whose header is `fields`: a new
    // one when `newList` (Create), else the one given when it was created (a list continued);
    // a new one when none is known for that page and header. Throws Failure.
    QString listId(const QString &reportName, const ReportHeader &fields, bool newList) override;

    // A bug is saved in two steps around its page write, so that no kill between them loses it
    // for the tracker: stage() before the page takes it (nothing is sent), enqueue() after.
    // Both throw Failure when the outbox cannot be written; enqueue() then wakes the sender.
    void stage(const TrackedBug &bug) override;
    void enqueue(const TrackedBug &bug) override;
    // A list continued: its staged bugs that the page has (ordinals below `nextOrdinal`) are
    // sent; the one on screen stays staged until it is saved.
    void commitStaged(const QString &listId, int nextOrdinal) override;
    // A kept list that is not continued (the tester answered "Нет"): the bugs its page holds,
    // `nextOrdinal` and after excepted, still go. `reportName` and `fields` as listId() had them.
    void commitKept(const QString &reportName, const ReportHeader &fields, int nextOrdinal) override;

    Status status() const override;

    // The tester saved another token or profile in "Трекер": the sender goes on with them at
    // once, a refusal and the back-off forgotten, and tries what the outbox holds again. A
    // bug being sent meanwhile ends its attempt first.
    void retarget(const TrackerProfile &profile, const QString &token) override;

    // "Проверить": asks the server on a thread of its own and calls `done` in `context`'s
    // thread with the answer, or with the error's message.
    static void check(const TrackerProfile &profile, const QString &token, QObject *context,
                      std::function<void(const TrackerCheck &check, const QString &error)> done);
    // Asks every check still under way to stop, and waits for them: the program is ending.
    static void endChecks();

Q_SIGNALS:
    void statusChanged();

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace kv
