/*
 * Decides which tracker profile applies now and keeps one hand-off running for it. handOff() asks
 * activeProfile(), reads the token stored under account(), and reuses the running hand-off or
 * builds another. The run's profile and the hand-off are statics shared by the functions here, so
 * release() has to be called before the program ends.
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

std::unique_ptr<kv::HandOff> &running()
{
    static std::unique_ptr<kv::HandOff> handOff;
    return handOff;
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
    if (runProfile()) {
        // Works on a copy, so the saved priorities are looked up afresh at each call. Unlike the
        // saved profile, the run's one is returned without asking sendNewLists.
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
    // The token is stored under this text; with another format, tokens already kept would no
    // longer be found.
    return kv::trackerKindKey(profile.kind) + u' ' + profile.address();
}

kv::HandOff *handOff(const QString &folder, QString *problem)
{
    // A profile changed in the "Трекер" window takes effect with the next list.
    static QStringList madeFor;
    std::unique_ptr<kv::HandOff> &current = running();
    const std::optional<kv::TrackerProfile> profile = activeProfile();
    if (!profile)
        return nullptr;
    const QString token = kv::TokenStore::read(account(*profile)).token;
    // Whatever the hand-off was built from goes into this list, so a new folder, project, token or
    // priority leads to a rebuild. Otherwise the same object is returned.
    QStringList wanted{folder, account(*profile), token};
    for (const QString &priority : profile->priorities)
        wanted << priority;
    if (current && madeFor == wanted)
        return current.get();
    // The old hand-off is gone before the new one opens, so two never share a folder, and pointers
    // returned earlier become invalid. If the constructor throws, the next call tries again.
    current.reset();
    madeFor.clear();
    try {
        current = std::make_unique<kv::HandOff>(*profile, token, folder);
    } catch (const kv::Failure &failure) {
        if (problem)
            *problem = failure.message();
        return nullptr;
    }
    madeFor = wanted;
    return current.get();
}

void release()
{
    kv::HandOff::endChecks();
    running().reset();
}

} // namespace TrackerLink
