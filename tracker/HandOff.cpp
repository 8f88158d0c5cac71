#include "tracker/HandOff.h"

#include "tracker/AttachmentSet.h"
#include "tracker/Outbox.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace kv {

namespace {

// The threads of "Проверить" still asking their server: the program waits for them before it
// ends, since they use the network from outside its event loop.
QList<QPointer<QThread>> &checks()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}


constexpr qint64 defaultFirstRetryMs = 2000;
constexpr qint64 longestRetryMs = 5 * 60 * 1000;
constexpr int retargetPollMs = 50;

qint64 firstRetryMs()
{
    bool ok = false;
    const qint64 ms = qEnvironmentVariableIntValue("KVETCHPAD_TRACKER_RETRY_MS", &ok);
    return ok && ms > 0 ? ms : defaultFirstRetryMs;
}

} // namespace

// The state both threads see: the status, and whether the sender is to stop. The status's
// counts are those of the sender's last look at the outbox; a bug put in since then is counted
// as waiting until the next look, which its own wake brings.
struct SenderShared {
    mutable QMutex mutex;
    HandOff::Status status;
    QSet<QString> seen;    // the bugs of the last look
    QSet<QString> pending; // put in, not yet seen
    std::atomic<bool> stopping{false};
};

// Lives in the worker thread, where every request blocks in its own local event loop. A wake
// that comes while a bug is being sent (from enqueue, or the retry timer) only asks for
// another round once the current one ends.
class Sender : public QObject {
public:
    Sender(const TrackerProfile &profile, const QString &token, std::shared_ptr<Outbox> outbox,
           std::shared_ptr<SenderShared> shared, std::function<void()> notify)
        : m_profile(profile)
        , m_token(token)
        , m_outbox(std::move(outbox))
        , m_shared(std::move(shared))
        , m_notify(std::move(notify))
        , m_firstRetryMs(firstRetryMs())
        , m_retryMs(m_firstRetryMs)
    {
    }

    // In the worker thread, when it starts and right before it ends.
    void begin()
    {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, this, [this] { sendAll(); });
        try {
            m_client = makeTrackerClient(m_profile, m_token, *m_network);
        } catch (const TrackerError &e) {
            m_refused = true;
            setReason(e.message(), true);
        }
        sendAll();
    }

    void end()
    {
        m_timer.reset();
        m_client.reset();
        m_network.reset();
    }

    void sendAll()
    {
        if (m_busy) {
            m_again = true;
            return;
        }
        m_busy = true;
        do {
            m_again = false;
            sendRound();
        } while (m_again && !m_shared->stopping && !m_refused && !m_timer->isActive());
        m_busy = false;
    }

    // See HandOff::commitStaged.
    void commitStaged(const QString &listId, int nextOrdinal)
    {
        bool any = false;
        try {
            for (OutboxEntry entry : m_outbox->read().entries) {
                if (entry.state != OutboxEntry::State::Staged || entry.bug.listId != listId
                    || entry.bug.ordinal >= nextOrdinal)
                    continue;
                entry.state = OutboxEntry::State::Waiting;
                m_outbox->write(entry);
                any = true;
            }
        } catch (const Failure &e) {
            setReason(e.message(), false);
        }
        if (any)
            sendAll();
    }

    // A request under way runs a local loop that delivers this call too: the client it uses
    // is replaced only once its round has ended.
    void retarget(const TrackerProfile &profile, const QString &token)
    {
        if (m_shared->stopping)
            return;
        if (m_busy) {
            QTimer::singleShot(retargetPollMs, this, [this, profile, token] { retarget(profile, token); });
            return;
        }
        m_profile = profile;
        m_token = token;
        m_timer->stop();
        m_retryMs = m_firstRetryMs;
        m_refused = false;
        m_client.reset();
        try {
            m_client = makeTrackerClient(m_profile, m_token, *m_network);
        } catch (const TrackerError &e) {
            m_refused = true;
            setReason(e.message(), true);
            return;
        }
        setReason({}, false);
        sendAll();
    }

    // Aborts the requests under way (the destructor's quit ends their loops as well).
    void abort()
    {
        if (m_network)
            for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
                reply->abort();
    }

private:
    void sendRound()
    {
        Outbox::Contents contents = m_outbox->read();
        publish(contents);
        // While a retry is due, new bugs wait for it: the server was not there a moment ago.
        if (m_refused || !m_client || m_timer->isActive())
            return;
        if (!m_outbox->takeForSending()) {
            setReason(QStringLiteral("Баги этой папки отправляет другая запущенная программа Kvetchpad; "
                                     "эта продолжит, когда та закончит."),
                      false);
            m_timer->start(std::chrono::milliseconds(m_firstRetryMs));
            return;
        }
        for (OutboxEntry &entry : contents.entries) {
            if (m_shared->stopping)
                return;
            if (entry.state != OutboxEntry::State::Waiting)
                continue;
            // Read again now that the outbox is ours: another program may have sent the bug
            // between the reading above and the taking of the lock.
            if (std::optional<OutboxEntry> now = m_outbox->entry(entry.bug.id()); now)
                entry = *now;
            if (entry.state != OutboxEntry::State::Waiting)
                continue;
            if (!sendOne(entry)) {
                publish(contents);
                return;
            }
            publish(contents);
        }
    }

    // Whether the next bug may go: false after an unreachable server or a refusal.
    bool sendOne(OutboxEntry &entry)
    {
        try {
            // A bug whose issue may have been made by an attempt that got no answer (a lost
            // answer, a kill) is looked up first: it is never made twice.
            // Opened anew for every attempt: what goes is what the folder holds now, and only
            // while it is what the page got.
            AttachmentSet files(m_outbox->reportFolder(), entry.bug.attachments);
            std::optional<QUrl> issue;
            if (entry.posted)
                issue = m_client->find(entry.bug, files);
            if (!issue) {
                entry.posted = true;
                ++entry.attempts;
                m_outbox->write(entry);
                issue = m_client->create(entry.bug, m_profile.priorityFor(entry.bug.severity), files);
            }
            entry.state = OutboxEntry::State::Sent;
            entry.issue = *issue;
            entry.notes = files.notes();
            entry.reason.clear();
            entry.nextTry = {};
            m_outbox->write(entry);
            m_retryMs = m_firstRetryMs;
            setReason({}, false);
            return true;
        } catch (const TrackerError &e) {
            if (m_shared->stopping)
                return false;
            entry.reason = e.message();
            switch (e.kind()) {
            case TrackerError::Kind::Rejected:
                entry.state = OutboxEntry::State::Failed;
                record(entry);
                setReason(e.message(), false);
                return true;
            case TrackerError::Kind::Refused:
                m_refused = true;
                record(entry);
                setReason(e.message(), true);
                return false;
            case TrackerError::Kind::Unreachable:
                break;
            }
            retryLater(entry, e.message(), e.retryAfter());
            return false;
        } catch (const Failure &e) {
            // The outbox could not be written: nothing is sent that it cannot keep track of.
            if (m_shared->stopping)
                return false;
            retryLater(entry, e.message());
            return false;
        }
    }

    // A server that said when to come back (Retry-After) is not asked sooner.
    void retryLater(OutboxEntry &entry, const QString &reason,
                    std::optional<std::chrono::milliseconds> serverWait = std::nullopt)
    {
        const qint64 waitMs = std::max<qint64>(m_retryMs, serverWait ? serverWait->count() : 0);
        const QDateTime next = QDateTime::currentDateTimeUtc().addMSecs(waitMs);
        entry.reason = reason;
        entry.nextTry = next;
        record(entry);
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->status.nextTry = next;
        }
        setReason(reason, false);
        m_timer->start(std::chrono::milliseconds(waitMs));
        const qint64 longest = std::max(m_firstRetryMs, std::min(longestRetryMs, m_firstRetryMs * 150));
        m_retryMs = std::min(m_retryMs * 2, longest);
    }

    // Keeps the reason with the bug where the outbox can; the bug's own state is what counts.
    void record(const OutboxEntry &entry)
    {
        try {
            m_outbox->write(entry);
        } catch (const Failure &) {
        }
    }

    void setReason(const QString &reason, bool stopped)
    {
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->status.reason = reason;
            m_shared->status.stopped = stopped;
            if (reason.isEmpty())
                m_shared->status.nextTry = {};
        }
        m_notify();
    }

    void publish(const Outbox::Contents &contents)
    {
        {
            QMutexLocker lock(&m_shared->mutex);
            HandOff::Status &s = m_shared->status;
            s.waiting = s.sent = s.failed = 0;
            s.failures.clear();
            s.notes.clear();
            for (const OutboxEntry &e : contents.entries) {
                switch (e.state) {
                case OutboxEntry::State::Staged:
                    break;
                case OutboxEntry::State::Waiting:
                    ++s.waiting;
                    break;
                case OutboxEntry::State::Sent:
                    ++s.sent;
                    for (const QString &note : e.notes)
                        s.notes += e.bug.id() + QStringLiteral(": ") + note;
                    break;
                case OutboxEntry::State::Failed:
                    ++s.failed;
                    s.failures += e.bug.id() + QStringLiteral(": ") + e.reason;
                    break;
                }
            }
            s.skipped = contents.skipped;
            m_shared->seen.clear();
            for (const OutboxEntry &e : contents.entries)
                m_shared->seen.insert(e.bug.id());
            m_shared->pending -= m_shared->seen;
        }
        m_notify();
    }

    TrackerProfile m_profile;
    QString m_token;
    std::shared_ptr<Outbox> m_outbox;
    std::shared_ptr<SenderShared> m_shared;
    std::function<void()> m_notify;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<TrackerClient> m_client;
    std::unique_ptr<QTimer> m_timer;
    const qint64 m_firstRetryMs;
    qint64 m_retryMs;
    bool m_busy = false;
    bool m_again = false;
    bool m_refused = false;
};

class HandOff::Worker {
public:
    std::shared_ptr<Outbox> outbox;
    std::shared_ptr<SenderShared> shared = std::make_shared<SenderShared>();
    QThread thread;
    std::unique_ptr<Sender> sender;

    ~Worker()
    {
        shared->stopping = true;
        if (sender)
            QMetaObject::invokeMethod(sender.get(), [s = sender.get()] { s->abort(); }, Qt::QueuedConnection);
        // Ends the nested loop of a request under way too; every later loop returns at once.
        thread.quit();
        thread.wait();
    }
};

HandOff::HandOff(const TrackerProfile &profile, const QString &token, const QString &reportFolder, QObject *parent)
    : QObject(parent)
    , m_worker(std::make_unique<Worker>())
{
    m_worker->outbox = std::make_shared<Outbox>(reportFolder);
    auto notify = [this] {
        QMetaObject::invokeMethod(this, [this] { Q_EMIT statusChanged(); }, Qt::QueuedConnection);
    };
    m_worker->sender = std::make_unique<Sender>(profile, token, m_worker->outbox, m_worker->shared, notify);
    m_worker->sender->moveToThread(&m_worker->thread);
    Sender *sender = m_worker->sender.get();
    connect(&m_worker->thread, &QThread::started, sender, [sender] { sender->begin(); }, Qt::DirectConnection);
    connect(&m_worker->thread, &QThread::finished, sender, [sender] { sender->end(); }, Qt::DirectConnection);
    m_worker->thread.setObjectName(QStringLiteral("tracker"));
    m_worker->thread.start();
}

HandOff::~HandOff()
{
    m_worker.reset();
}

QString HandOff::listId(const QString &reportName, const ReportHeader &fields, bool newList)
{
    return m_worker->outbox->listId(reportName, fields, newList);
}

void HandOff::stage(const TrackedBug &bug)
{
    m_worker->outbox->add(bug, true);
}

void HandOff::commitStaged(const QString &listId, int nextOrdinal)
{
    // The outbox is read in the sender's thread: however many files it holds, the window does
    // not wait for them.
    Sender *sender = m_worker->sender.get();
    QMetaObject::invokeMethod(
        sender, [sender, listId, nextOrdinal] { sender->commitStaged(listId, nextOrdinal); }, Qt::QueuedConnection);
}

void HandOff::commitKept(const QString &reportName, const ReportHeader &fields, int nextOrdinal)
{
    if (const std::optional<QString> list = m_worker->outbox->knownListId(reportName, fields))
        commitStaged(*list, nextOrdinal);
}

void HandOff::enqueue(const TrackedBug &bug)
{
    m_worker->outbox->add(bug);
    {
        QMutexLocker lock(&m_worker->shared->mutex);
        if (!m_worker->shared->seen.contains(bug.id()))
            m_worker->shared->pending.insert(bug.id());
    }
    Q_EMIT statusChanged();
    Sender *sender = m_worker->sender.get();
    QMetaObject::invokeMethod(sender, [sender] { sender->sendAll(); }, Qt::QueuedConnection);
}

void HandOff::retarget(const TrackerProfile &profile, const QString &token)
{
    Sender *sender = m_worker->sender.get();
    QMetaObject::invokeMethod(
        sender, [sender, profile, token] { sender->retarget(profile, token); }, Qt::QueuedConnection);
}

HandOff::Status HandOff::status() const
{
    QMutexLocker lock(&m_worker->shared->mutex);
    Status s = m_worker->shared->status;
    s.waiting += int(m_worker->shared->pending.size());
    return s;
}

void HandOff::check(const TrackerProfile &profile, const QString &token, QObject *context,
                    std::function<void(const TrackerCheck &check, const QString &error)> done)
{
    struct Result {
        TrackerCheck check;
        QString error;
    };
    auto result = std::make_shared<Result>();
    QThread *thread = QThread::create([profile, token, result] {
        QNetworkAccessManager network;
        try {
            result->check = makeTrackerClient(profile, token, network)->check();
        } catch (const Failure &e) {
            result->error = e.message();
        }
    });
    QObject::connect(thread, &QThread::finished, context, [result, done = std::move(done)] {
        done(result->check, result->error);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    checks().append(thread);
    thread->start();
}

void HandOff::endChecks()
{
    for (const QPointer<QThread> &thread : std::as_const(checks()))
        if (thread) {
            // Either way of asking ends the clients' waits: the forges' poll for interruption,
            // Redmine's local loops end with the thread's.
            thread->requestInterruption();
            thread->quit();
        }
    for (const QPointer<QThread> &thread : std::as_const(checks()))
        if (thread)
            thread->wait();
    checks().clear();
}

} // namespace kv
