#pragma once

#include "tracker/HandOffStatus.h"
#include "tracker/TrackedBug.h"
#include "tracker/TrackerProfile.h"

#include <QString>

namespace kv {

// A HandOff made by the tracker's module, seen through virtual calls only (the calls are
// HandOff's). Destroying it stops the sender at once; what is unsent stays in the outbox.
class TrackerSending {
public:
    virtual ~TrackerSending() = default;

    virtual QString listId(const QString &reportName, const ReportHeader &fields, bool newList) = 0;
    virtual void stage(const TrackedBug &bug) = 0;
    virtual void enqueue(const TrackedBug &bug) = 0;
    virtual void commitStaged(const QString &listId, int nextOrdinal) = 0;
    virtual void commitKept(const QString &reportName, const ReportHeader &fields, int nextOrdinal) = 0;
    virtual HandOffStatus status() const = 0;
    virtual void retarget(const TrackerProfile &profile, const QString &token) = 0;
};

} // namespace kv
