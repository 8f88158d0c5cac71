#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kv {

// The seal of the outbox's files: an HMAC-SHA-256 under a key of this user's, kept in the
// user's configuration ("outbox-seal.key", readable by the user alone), never in the report
// folder. A file that a copied folder, a share or another program put into an outbox carries no
// valid seal, so the sender never acts on it: it could otherwise name any file to upload with
// the tester's own key.
namespace OutboxSeal {

// The key file's path: beside the program's settings.
QString keyPath();
// `body`'s seal in hex. Makes the key the first time. Throws Failure when the key can neither be
// read nor made.
QByteArray of(QByteArrayView body);

} // namespace OutboxSeal
} // namespace kv
