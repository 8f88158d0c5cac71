#pragma once

#include "picture/LoadBudget.h"

#include <QSize>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>

class QObject;

namespace kv {

class Picture;

// Loads pictures on a worker thread of its own, for a window that must go on answering while a
// large picture decodes. Only the newest request counts: a new one gives up the one before it,
// which stops at its next look at the clock, and a result that is no longer wanted is never
// delivered.
class PictureLoader {
public:
    // The newest request's picture, or nullptr when it did not load; failures are not told.
    using Delivery = std::function<void(std::shared_ptr<Picture>)>;

    // Results are handed to deliver on receiver's thread, while receiver and this loader exist.
    PictureLoader(QObject *receiver, Delivery deliver);
    // Gives up the request in hand and waits for the worker to let go of it.
    ~PictureLoader();
    PictureLoader(const PictureLoader &) = delete;
    PictureLoader &operator=(const PictureLoader &) = delete;

    // Picture::load(path, budget, pixels) on the worker.
    void request(const QString &path, LoadBudget budget, const QSize &pixels);
    // Gives up the request in hand, if any; nothing is delivered for it.
    void cancel();
    // A request is in hand and its result not yet delivered.
    bool isBusy() const { return *m_current != 0; }

private:
    QObject *m_receiver;
    Delivery m_deliver;
    // The number of the request in hand (0: none); the worker's results hold it weakly, so a
    // result arriving after the loader has gone finds nothing to deliver to.
    std::shared_ptr<quint64> m_current;
    quint64 m_last = 0;
    std::shared_ptr<std::atomic<bool>> m_stop;
    QThreadPool m_pool;
};

} // namespace kv
