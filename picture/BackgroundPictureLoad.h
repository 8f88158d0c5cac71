#pragma once

#include <QSize>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

class QObject;

namespace kv {

class Picture;

// Loads the tester's chosen picture on a worker thread, so that the window goes on answering
// while a large picture decodes, and lets the window wait for it when it needs the picture
// before it is ready. One load at a time: a new one gives up the one before it, which stops at
// its next look at the clock, and whose result, picture or failure, is never handed over.
class BackgroundPictureLoad {
public:
    // How a file is read on the worker; throws the failure the tester is to see.
    using Reader = std::function<std::shared_ptr<Picture>(const QString &path)>;

    // ready: called on receiver's thread once the load in hand has ended, unless it was taken
    // or given up before. receiver outlives this object (it is usually its owner).
    BackgroundPictureLoad(QObject *receiver, std::function<void()> ready);
    // Gives up the load in hand and waits for the worker to let go of it.
    ~BackgroundPictureLoad();
    BackgroundPictureLoad(const BackgroundPictureLoad &) = delete;
    BackgroundPictureLoad &operator=(const BackgroundPictureLoad &) = delete;

    // Picture::load(path) within the picker's budget, unless another reader was set.
    void start(const QString &path);
    // The picture that `make` gives on the worker instead of a file's: picture data that came
    // with the clipboard or a drop. Its path() is empty. `make` is handed the flag raised when
    // the load is given up.
    using Maker = std::function<std::shared_ptr<Picture>(std::shared_ptr<const std::atomic<bool>> stop)>;
    void startMaking(Maker make);
    // Gives up the load in hand, if any.
    void cancel();
    // A load was started and neither taken nor given up.
    bool isBusy() const { return m_load != nullptr; }
    // The file of the load in hand.
    QString path() const;
    // Waits for the load in hand to end and hands over its picture, or throws its failure;
    // either way the load is no longer in hand. Returns nullptr when no load is in hand.
    std::shared_ptr<Picture> take();

    // Replaces the reader of later loads (a test holds a load at its start with it).
    void setReader(Reader reader) { m_reader = std::move(reader); }

private:
    struct Load;

    void begin(const QString &path, std::function<std::shared_ptr<Picture>(const Load &)> job);

    QObject *m_receiver;
    std::function<void()> m_ready;
    Reader m_reader;
    std::shared_ptr<Load> m_load;
    // What the worker's notice finds: nothing once this object is gone.
    std::shared_ptr<BackgroundPictureLoad *> m_self;
    QThreadPool m_pool;
};

} // namespace kv
