#pragma once

#include <QString>

namespace kv {

// The tester's API token for a tracker: in the desktop's keyring (the Secret Service, through
// QtKeychain), never in a file the program writes. There is no insecure fallback: without a
// keyring the token is kept in memory for this run only, and the caller tells the tester so.
// KVETCHPAD_TRACKER_TOKEN, when set, is the token for every account; it is read, never stored.
class TokenStore {
public:
    struct Result {
        QString token;
        bool inKeyring = false; // false: kept for this run only (or from the environment)
        QString problem;        // why the keyring could not be used; empty when it was
    };

    // `account` names the profile the token is for (its kind and project address).
    static Result read(const QString &account);
    static Result write(const QString &account, const QString &token);

    static bool fromEnvironment();
};

} // namespace kv
