#pragma once

#include "tracker/TrackerModule.h"

namespace kv {

// The module's side of TrackerModule: the tracker's classes as they are linked into it.
class LinkedTrackerModule final : public TrackerModule {
public:
    std::unique_ptr<TrackerSending> handOff(const TrackerProfile &profile, const QString &token,
                                            const QString &reportFolder,
                                            std::function<void()> statusChanged) override;
    void check(const TrackerProfile &profile, const QString &token, QObject *context,
               std::function<void(const TrackerCheck &check, const QString &error)> done) override;
    void endChecks() override;
    TokenStore::Result readToken(const QString &account) override;
    TokenStore::Result writeToken(const QString &account, const QString &token) override;
};

} // namespace kv
