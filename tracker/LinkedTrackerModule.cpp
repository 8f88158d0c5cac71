/*
 * Forwards the calls of the TrackerModule interface to HandOff and KeyringTokenStore, and exports
 * the C function that hands this interface out. A caller gets the module from that function first
 * and makes its calls through the pointer.
 */
#include "tracker/LinkedTrackerModule.h"

#include "tracker/HandOff.h"
#include "tracker/KeyringTokenStore.h"

#include <QtGlobal>

namespace kv {

std::unique_ptr<TrackerSending> LinkedTrackerModule::handOff(const TrackerProfile &profile, const QString &token,
                                                             const QString &reportFolder,
                                                             std::function<void()> statusChanged)
{
    auto made = std::make_unique<HandOff>(profile, token, reportFolder);
    // The new object is also the context of the connection, so the callback cannot run once it is
    // destroyed.
    QObject::connect(made.get(), &HandOff::statusChanged, made.get(),
                     [statusChanged = std::move(statusChanged)] { statusChanged(); });
    return made;
}

void LinkedTrackerModule::check(const TrackerProfile &profile, const QString &token, QObject *context,
                                std::function<void(const TrackerCheck &check, const QString &error)> done)
{
    HandOff::check(profile, token, context, std::move(done));
}

void LinkedTrackerModule::endChecks()
{
    HandOff::endChecks();
}

TokenStore::Result LinkedTrackerModule::readToken(const QString &account)
{
    return KeyringTokenStore::read(account);
}

TokenStore::Result LinkedTrackerModule::writeToken(const QString &account, const QString &token)
{
    return KeyringTokenStore::write(account, token);
}

} // namespace kv

extern "C" Q_DECL_EXPORT kv::TrackerModule *kvetchpad_tracker_module(int version)
{
    // One object for the whole process: the caller must not delete it. A version other than
    // interfaceVersion gets null, which has to be checked before use.
    static kv::LinkedTrackerModule module;
    return version == kv::TrackerModule::interfaceVersion ? &module : nullptr;
}
