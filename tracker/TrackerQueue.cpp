/*
 * Passes the program's calls on to a sender that the tracker's module makes, so nothing here sends
 * or stores a bug itself. The constructor loads the module if needed and takes ownership of the
 * sender, which the per-queue calls then use. The two static calls need no queue and go to the
 * module directly.
 */
#include "tracker/TrackerQueue.h"

#include "base/Failure.h"
#include "tracker/TrackerModule.h"
#include "tracker/TrackerModuleLoader.h"

namespace kv {

TrackerQueue::TrackerQueue(const TrackerProfile &profile, const QString &token, const QString &reportFolder,
                           QObject *parent)
    : QObject(parent)
{
    // The callback holds a bare `this`, so the sender must not outlive the queue.
    m_sending = TrackerModuleLoader::module().handOff(profile, token, reportFolder, [this] { Q_EMIT statusChanged(); });
}

// The sender goes before this object does: no status arrives at a half-destroyed queue.
TrackerQueue::~TrackerQueue()
{
    m_sending.reset();
}

QString TrackerQueue::listId(const QString &reportName, const ReportHeader &fields, bool newList)
{
    return m_sending->listId(reportName, fields, newList);
}

void TrackerQueue::stage(const TrackedBug &bug)
{
    m_sending->stage(bug);
}

void TrackerQueue::enqueue(const TrackedBug &bug)
{
    m_sending->enqueue(bug);
}

void TrackerQueue::commitStaged(const QString &listId, int nextOrdinal)
{
    m_sending->commitStaged(listId, nextOrdinal);
}

void TrackerQueue::commitKept(const QString &reportName, const ReportHeader &fields, int nextOrdinal)
{
    m_sending->commitKept(reportName, fields, nextOrdinal);
}

TrackerQueue::Status TrackerQueue::status() const
{
    return m_sending->status();
}

void TrackerQueue::retarget(const TrackerProfile &profile, const QString &token)
{
    m_sending->retarget(profile, token);
}

void TrackerQueue::check(const TrackerProfile &profile, const QString &token, QObject *context,
                         std::function<void(const TrackerCheck &check, const QString &error)> done)
{
    // Declared outside the try so that only a failure to load becomes an error text for `done`; a
    // Failure thrown by the module's own check() reaches the caller.
    TrackerModule *module = nullptr;
    try {
        module = &TrackerModuleLoader::module();
    } catch (const Failure &failure) {
        // Here `done` runs before check() returns, and `context` is not consulted.
        done({}, failure.message());
        return;
    }
    module->check(profile, token, context, std::move(done));
}

void TrackerQueue::endChecks()
{
    if (TrackerModule *module = TrackerModuleLoader::loaded())
        module->endChecks();
}

} // namespace kv
