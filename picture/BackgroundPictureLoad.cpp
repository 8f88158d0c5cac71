/*
 * Runs one picture job at a time on a worker thread and passes its result back. begin() puts a
 * shared Load in hand and queues a job holding the same Load; the job stores picture or failure in
 * it, wakes a waiting take() and posts a notice to the receiver's thread. Identity decides whether
 * a result still counts: cancel() and take() empty m_load, so a later notice matches nothing.
 * m_load has no lock, so its callers and the receiver must share one thread.
 */
#include "picture/BackgroundPictureLoad.h"

#include "picture/LoadBudget.h"
#include "picture/Picture.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace kv {

// path is fixed before the job is queued; mutex guards done, picture and failure, while stop is
// atomic and needs no lock.
struct BackgroundPictureLoad::Load {
    QString path;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::shared_ptr<Picture> picture;
    std::exception_ptr failure;
};

BackgroundPictureLoad::BackgroundPictureLoad(QObject *receiver, std::function<void()> ready)
    : m_receiver(receiver)
    , m_ready(std::move(ready))
    , m_self(std::make_shared<BackgroundPictureLoad *>(this))
{
    // One at a time: a load given up ends within a row of pixels, so the next one barely
    // waits, and two decodings never share the processor.
    m_pool.setMaxThreadCount(1);
}

BackgroundPictureLoad::~BackgroundPictureLoad()
{
    // Raising the flag first can shorten the wait in waitForDone(); notices still queued
    // afterwards find m_self empty.
    cancel();
    m_self.reset();
    m_pool.waitForDone();
}

void BackgroundPictureLoad::cancel()
{
    if (m_load)
        m_load->stop->store(true, std::memory_order_relaxed);
    m_load.reset();
}

QString BackgroundPictureLoad::path() const
{
    return m_load ? m_load->path : QString();
}

void BackgroundPictureLoad::start(const QString &path)
{
    // Copied, so that a later setReader() does not touch the one the worker is using.
    const Reader reader = m_reader;
    begin(path, [reader](const Load &load) {
        LoadBudget budget = LoadBudget::picker();
        budget.stop = load.stop;
        return reader ? reader(load.path) : Picture::load(load.path, budget);
    });
}

void BackgroundPictureLoad::startMaking(Maker make)
{
    begin(QString(), [make = std::move(make)](const Load &load) { return make(load.stop); });
}

void BackgroundPictureLoad::begin(const QString &path,
                                  std::function<std::shared_ptr<Picture>(const Load &)> job)
{
    cancel();
    auto load = std::make_shared<Load>();
    load->path = path;
    m_load = load;
    const std::weak_ptr<BackgroundPictureLoad *> self = m_self;
    QObject *receiver = m_receiver;
    m_pool.start([load, job = std::move(job), self, receiver] {
        std::shared_ptr<Picture> picture;
        std::exception_ptr failure;
        try {
            picture = job(*load);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(load->mutex);
            load->picture = std::move(picture);
            load->failure = failure;
            load->done = true;
        }
        load->ended.notify_all();
        // Weak, so that a queued notice does not keep a given-up picture in memory.
        const std::weak_ptr<Load> ended = load;
        QMetaObject::invokeMethod(
            receiver,
            [self, ended] {
                const std::shared_ptr<BackgroundPictureLoad *> loader = self.lock();
                const std::shared_ptr<Load> which = ended.lock();
                if (loader && which && (*loader)->m_load == which)
                    (*loader)->m_ready();
            },
            Qt::QueuedConnection);
    });
}

std::shared_ptr<Picture> BackgroundPictureLoad::take()
{
    // Out of hand before anything can throw, which also silences a notice still to come.
    const std::shared_ptr<Load> load = std::move(m_load);
    m_load.reset();
    if (!load)
        return nullptr;
    std::unique_lock lock(load->mutex);
    // The test of done covers a job that ended before this wait began.
    load->ended.wait(lock, [&] { return load->done; });
    if (load->failure)
        std::rethrow_exception(load->failure);
    return std::move(load->picture);
}

} // namespace kv
