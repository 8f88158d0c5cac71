#include "tracker/TokenStore.h"

#include "base/Failure.h"
#include "tracker/TrackerModule.h"
#include "tracker/TrackerModuleLoader.h"

namespace kv {

namespace {

const char environmentVariable[] = "KVETCHPAD_TRACKER_TOKEN";

} // namespace

bool TokenStore::fromEnvironment()
{
    return qEnvironmentVariableIsSet(environmentVariable);
}

// Without the module there is no keyring either: the tester reads why where the keyring's own
// problem would be shown.
TokenStore::Result TokenStore::read(const QString &account)
{
    if (fromEnvironment())
        return {qEnvironmentVariable(environmentVariable), false, {}};
    try {
        return TrackerModuleLoader::module().readToken(account);
    } catch (const Failure &failure) {
        return {{}, false, failure.message()};
    }
}

TokenStore::Result TokenStore::write(const QString &account, const QString &token)
{
    try {
        return TrackerModuleLoader::module().writeToken(account, token);
    } catch (const Failure &failure) {
        return {token, false, failure.message()};
    }
}

} // namespace kv
