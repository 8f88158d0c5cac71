/*
 * Seals a body with HMAC-SHA-256 under a secret key kept in a file of the user's configuration.
 * The seal function takes the key from a cache per path, else from the file, and a new one is made
 * only when the file gives none. Threads share the cache under one mutex.
 */
#include "tracker/OutboxSeal.h"

#include "base/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <optional>

namespace kv::OutboxSeal {

namespace {

constexpr qsizetype keyBytes = 32;

// None for a file that does not open or decodes to fewer than 32 bytes, so a cut-off key is not
// used. A whole one is 64 hex digits and a newline.
std::optional<QByteArray> readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray key = QByteArray::fromHex(file.read(4 * keyBytes).trimmed());
    if (key.size() < keyBytes)
        return std::nullopt;
    return key;
}

// A new key lands under its name only whole, and never over a key another program made first:
// both then seal with the one that landed.
QByteArray makeKey(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QByteArray key(keyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), keyBytes / 4);
    const QString temporary = path + QStringLiteral(".%1").arg(uint(QRandomGenerator::system()->generate()), 8, 16, QChar(u'0'));
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(key.toHex() + '\n') < 0 || !file.flush()) {
        const QString why = file.errorString();
        file.remove();
        throw Failure(QStringLiteral("Не удалось создать ключ очереди трекера «%1»: %2").arg(path, why));
    }
    file.close();
    // QFile::rename does not overwrite: it fails when another program's key already stands there,
    // and the read below then takes that one.
    if (!QFile::rename(temporary, path))
        QFile::remove(temporary);
    if (const std::optional<QByteArray> landed = readKey(path))
        return *landed;
    throw Failure(QStringLiteral("Не удалось прочитать ключ очереди трекера «%1»").arg(path));
}

QByteArray key()
{
    static QMutex mutex;
    static QHash<QString, QByteArray> known;
    const QString path = keyPath();
    QMutexLocker lock(&mutex);
    if (const auto at = known.constFind(path); at != known.cend())
        return *at;
    // Still under the lock, so two threads cannot both make a key. A throw leaves the cache as it
    // was, and the next call tries again.
    std::optional<QByteArray> key = readKey(path);
    if (!key)
        key = makeKey(path);
    known.insert(path, *key);
    return *key;
}

} // namespace

QString keyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/kvetchpad/outbox-seal.key");
}

QByteArray of(QByteArrayView body)
{
    return QMessageAuthenticationCode::hash(body.toByteArray(), key(), QCryptographicHash::Sha256).toHex();
}

} // namespace kv::OutboxSeal
