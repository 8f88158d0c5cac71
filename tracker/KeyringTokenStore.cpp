#include "tracker/KeyringTokenStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QTimer>

namespace kv {

namespace {

const QString service = QStringLiteral("org.example.kvetchpad.tracker");

struct RunOnly {
    QMutex mutex;
    QHash<QString, QString> tokens;
    // What the keyring answered, asked once per account and run: each ask runs a local event
    // loop in the window's thread, which must not happen at every Create.
    QHash<QString, TokenStore::Result> asked;
};

RunOnly &runOnly()
{
    static RunOnly store;
    return store;
}

// A keyring that never answers (a locked wallet with no one to unlock it) must not hold the
// window: after this the token is kept for the run.
constexpr int keyringWaitMs = 5000;

// Runs `job` to its end; the problem text, empty on success.
QString finish(QKeychain::Job &job)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(keyringWaitMs, &loop, &QEventLoop::quit);
    job.start();
    if (!done)
        loop.exec();
    if (!done)
        return QStringLiteral("связка ключей не ответила");
    if (job.error() == QKeychain::NoError)
        return {};
    if (job.error() == QKeychain::EntryNotFound)
        return {};
    return job.errorString().isEmpty() ? QStringLiteral("связка ключей недоступна") : job.errorString();
}

} // namespace

TokenStore::Result KeyringTokenStore::read(const QString &account)
{
    {
        QMutexLocker lock(&runOnly().mutex);
        if (const auto it = runOnly().tokens.constFind(account); it != runOnly().tokens.cend())
            return {*it, false, {}};
    }
    {
        QMutexLocker lock(&runOnly().mutex);
        if (const auto it = runOnly().asked.constFind(account); it != runOnly().asked.cend())
            return *it;
    }
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
    const QString problem = finish(job);
    const TokenStore::Result result = problem.isEmpty()
                              ? TokenStore::Result{job.error() == QKeychain::NoError ? job.textData() : QString(), true, {}}
                              : TokenStore::Result{{}, false, problem};
    QMutexLocker lock(&runOnly().mutex);
    runOnly().asked.insert(account, result);
    return result;
}

TokenStore::Result KeyringTokenStore::write(const QString &account, const QString &token)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
    job.setTextData(token);
    const QString problem = finish(job);
    QMutexLocker lock(&runOnly().mutex);
    if (problem.isEmpty()) {
        runOnly().tokens.remove(account);
        runOnly().asked.insert(account, {token, true, {}});
        return {token, true, {}};
    }
    runOnly().tokens.insert(account, token);
    return {token, false, problem};
}

} // namespace kv
