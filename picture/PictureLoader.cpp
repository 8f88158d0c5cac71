/*
 * Runs one picture load at a time on a worker and hands the result back through the receiver's
 * event queue. Each request gets a fresh stop flag and number: the flag ends the work early, the
 * number weeds out results already queued when the request was given up.
 */
#include "picture/PictureLoader.h"

#include "picture/Picture.h"

#include <QMetaObject>
#include <QObject>
#include <exception>

namespace kv {

PictureLoader::PictureLoader(QObject *receiver, Delivery deliver)
    : m_receiver(receiver)
    , m_deliver(std::move(deliver))
    , m_current(std::make_shared<quint64>(0))
{
    // One at a time: a request given up ends within a row of pixels, so the next one barely
    // waits, and two decodings never share the processor.
    m_pool.setMaxThreadCount(1);
}

PictureLoader::~PictureLoader()
{
    cancel();
    m_pool.waitForDone();
}

void PictureLoader::cancel()
{
    if (m_stop)
        m_stop->store(true, std::memory_order_relaxed);
    // Dropped rather than reset to false, because the worker may still hold this flag and must go
    // on seeing it set.
    m_stop.reset();
    m_pool.clear();
    *m_current = 0;
}

void PictureLoader::request(const QString &path, LoadBudget budget, const QSize &pixels)
{
    cancel();
    m_stop = std::make_shared<std::atomic<bool>>(false);
    budget.stop = m_stop;
    const quint64 number = ++m_last;
    *m_current = number;
    const std::weak_ptr<quint64> current = m_current;
    QObject *receiver = m_receiver;
    Delivery *deliver = &m_deliver;
    m_pool.start([=] {
        std::shared_ptr<Picture> picture;
        if (!budget.stop->load(std::memory_order_relaxed)) {
            try {
                picture = Picture::load(path, budget, pixels);
            } catch (const std::exception &) {
            }
        }
        QMetaObject::invokeMethod(
            receiver,
            [current, number, deliver, picture]() mutable {
                // Runs on the receiver's thread. The lock fails once the loader is gone, which is
                // checked before deliver, a pointer into the loader, is used.
                const std::shared_ptr<quint64> now = current.lock();
                if (!now || *now != number)
                    return;
                *now = 0;
                (*deliver)(std::move(picture));
            },
            Qt::QueuedConnection);
    });
}

} // namespace kv
