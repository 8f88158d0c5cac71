#pragma once

#include "tracker/TokenStore.h"

namespace kv {

// TokenStore's keyring, in the tracker's module: the Secret Service through QtKeychain, and
// the tokens kept for this run when it cannot be used. The environment's token never gets here.
class KeyringTokenStore {
public:
    static TokenStore::Result read(const QString &account);
    static TokenStore::Result write(const QString &account, const QString &token);
};

} // namespace kv
