/*
 * Keeps one TrackerQueue for the run and decides which profile and token it sends with. handOff()
 * describes the wanted target as a string list and compares it with the list the current queue was
 * made for, then reuses or rebuilds the queue. useSavedProfile() makes the same comparison but
 * retargets the queue in place.
 */
#include "ui/TrackerLink.h"

#include "base/Failure.h"
#include "tracker/TokenStore.h"
#include "tracker/TrackerSettings.h"

#include <QSettings>
#include <QStringList>

namespace TrackerLink {

namespace {

std::optional<kv::TrackerProfile> &runProfile()
{
    static std::optional<kv::TrackerProfile> profile;
    return profile;
}

std::unique_ptr<kv::TrackerQueue> &running()
{
    static std::unique_ptr<kv::TrackerQueue> handOff;
    return handOff;
}

// The folder, account, token and priorities the running hand-off sends with.
QStringList &madeFor()
{
    static QStringList made;
    return made;
}

QStringList target(const QString &folder, const kv::TrackerProfile &profile, const QString &token)
{
    // The folder must stay first, as useSavedProfile() reads it back with first(). Priorities are
    // included so that a changed mapping counts as a different target.
    QStringList wanted{folder, account(profile), token};
    for (const QString &priority : profile.priorities)
        wanted << priority;
    return wanted;
}

} // namespace

void setRunProfile(const kv::TrackerProfile &profile)
{
    runProfile() = profile;
}

std::optional<kv::TrackerProfile> activeProfile()
{
    const std::unique_ptr<QSettings> settings = kv::TrackerSettings::open();
    std::optional<kv::TrackerProfile> saved = kv::TrackerSettings::load(*settings);
    // The run's profile wins even when the saved one has sendNewLists off; that flag matters for
    // the saved profile alone.
    if (runProfile()) {
        kv::TrackerProfile profile = *runProfile();
        if (saved && saved->kind == profile.kind && saved->address() == profile.address())
            profile.priorities = saved->priorities;
        return profile;
    }
    if (saved && saved->sendNewLists)
        return saved;
    return std::nullopt;
}

QString account(const kv::TrackerProfile &profile)
{
    return kv::trackerKindKey(profile.kind) + u' ' + profile.address();
}

kv::TrackerQueue *handOff(const QString &folder, QString *problem)
{
    std::unique_ptr<kv::TrackerQueue> &current = running();
    const std::optional<kv::TrackerProfile> profile = activeProfile();
    if (!profile)
        return nullptr;
    const QString token = kv::TokenStore::read(account(*profile)).token;
    const QStringList wanted = target(folder, *profile, token);
    if (current && madeFor() == wanted)
        return current.get();
    // The old queue is gone before the new one is built, so the two never share an outbox.
    // Pointers returned earlier end here.
    current.reset();
    madeFor().clear();
    try {
        current = std::make_unique<kv::TrackerQueue>(*profile, token, folder);
    } catch (const kv::Failure &failure) {
        if (problem)
            *problem = failure.message();
        return nullptr;
    }
    madeFor() = wanted;
    return current.get();
}

void useSavedProfile()
{
    const std::unique_ptr<kv::TrackerQueue> &current = running();
    if (!current || madeFor().isEmpty())
        return;
    const std::optional<kv::TrackerProfile> profile = activeProfile();
    if (!profile)
        return;
    const QString token = kv::TokenStore::read(account(*profile)).token;
    const QStringList wanted = target(madeFor().first(), *profile, token);
    if (wanted == madeFor())
        return;
    // The queue object stays the same, so pointers from handOff() remain valid.
    current->retarget(*profile, token);
    madeFor() = wanted;
}

void release()
{
    kv::TrackerQueue::endChecks();
    // Left alone, the static would be destroyed only after main() has returned.
    running().reset();
    madeFor().clear();
}

} // namespace TrackerLink
