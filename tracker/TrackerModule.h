#pragma once

#include "tracker/TokenStore.h"
#include "tracker/TrackerClient.h"
#include "tracker/TrackerProfile.h"
#include "tracker/TrackerSending.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace kv {

// The tracker's module (kvetchpad-tracker.so), the one part of the program that links Qt
// Network, its TLS and QtKeychain, as the program sees it. It is loaded when a tracker profile
// is first used (TrackerModuleLoader), so that a run without one never loads them; every call
// goes through this table, and the program links none of the module's code.
class TrackerModule {
public:
    // Raised whenever this interface changes, so that a module of another build is refused
    // rather than called through the wrong table.
    static constexpr int interfaceVersion = 1;

    virtual ~TrackerModule() = default;

    // A HandOff on the outbox of `reportFolder`, sending already; `statusChanged` is called on
    // the calling thread whenever HandOff::statusChanged is emitted. Throws Failure.
    virtual std::unique_ptr<TrackerSending> handOff(const TrackerProfile &profile, const QString &token,
                                                    const QString &reportFolder,
                                                    std::function<void()> statusChanged) = 0;
    // HandOff::check and HandOff::endChecks.
    virtual void check(const TrackerProfile &profile, const QString &token, QObject *context,
                       std::function<void(const TrackerCheck &check, const QString &error)> done) = 0;
    virtual void endChecks() = 0;
    // The keyring's side of TokenStore (KeyringTokenStore).
    virtual TokenStore::Result readToken(const QString &account) = 0;
    virtual TokenStore::Result writeToken(const QString &account, const QString &token) = 0;
};

} // namespace kv

// The module's one exported symbol: its TrackerModule, which lives as long as the process, or
// null when `version` is not the interface it was built with.
extern "C" kv::TrackerModule *kvetchpad_tracker_module(int version);
