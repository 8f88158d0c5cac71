#pragma once

#include "tracker/HandOffStatus.h"
#include "tracker/TrackedBug.h"
#include "tracker/TrackerClient.h"
#include "tracker/TrackerProfile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kv {

class TrackerSending;

// The program's HandOff: the one in the tracker's module, loaded by the first queue made, with
// HandOff's calls and signal.
class TrackerQueue : public QObject {
    Q_OBJECT
public:
    using Status = HandOffStatus;

    // Throws Failure when the module cannot be loaded (its message says so) or the outbox
    // cannot be made or opened.
    TrackerQueue(const TrackerProfile &profile, const QString &token, const QString &reportFolder,
                 QObject *parent = nullptr);
    ~TrackerQueue() override;

    QString listId(const QString &reportName, const ReportHeader &fields, bool newList);
    void stage(const TrackedBug &bug);
    void enqueue(const TrackedBug &bug);
    void commitStaged(const QString &listId, int nextOrdinal);
    void commitKept(const QString &reportName, const ReportHeader &fields, int nextOrdinal);
    Status status() const;
    void retarget(const TrackerProfile &profile, const QString &token);

    // HandOff::check; without the module `done` is called at once with the reason.
    static void check(const TrackerProfile &profile, const QString &token, QObject *context,
                      std::function<void(const TrackerCheck &check, const QString &error)> done);
    // HandOff::endChecks; loads nothing when the module never was.
    static void endChecks();

Q_SIGNALS:
    void statusChanged();

private:
    std::unique_ptr<TrackerSending> m_sending;
};

} // namespace kv
