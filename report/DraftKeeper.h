#pragma once

#include "base/HeldFolder.h"
#include "report/BugDraft.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kv {

// Keeps the draft of the bug on screen on disk while the tester works on it. The window hands
// over every change; the caller's thread only copies the small state and wakes a worker thread
// of the keeper's own, which writes the latest state at most once an interval (the first change
// after a quiet spell at once), so the draft is never more than about an interval behind and
// typing never waits for the disk. Writes replace the draft as a whole. A pasted picture is
// encoded and written once, by a second worker, before the first draft that names it: the text
// goes on being written while a large picture is still being encoded, and the draft names the
// picture once it is on disk. The picture file is removed only with the draft, when the bug is
// saved, and so is the bug's clip, which the window writes beside them. A draft that cannot be written is no concern of the tester's: the failure is told once
// on standard error.
class DraftKeeper {
public:
    // Makes the PNG bytes of a pasted picture; called on the worker, once per picture.
    using PictureEncoder = std::function<QByteArray()>;

    struct Statistics {
        qint64 writes = 0;
        qint64 bytesWritten = 0;
    };

    // Keeps the draft of the report named `reportName` in `folder` (DraftFile).
    DraftKeeper(std::shared_ptr<const HeldFolder> folder, QByteArrayView reportName,
                std::chrono::milliseconds interval = std::chrono::seconds(1));
    // Writes what is still waiting, then stops the worker.
    ~DraftKeeper();
    DraftKeeper(const DraftKeeper &) = delete;
    DraftKeeper &operator=(const DraftKeeper &) = delete;

    // The bug's state now; its pictureChecksum is left aside, the picture comes from
    // keepPicture().
    void keep(BugDraft draft);
    // The bug's pasted picture from now on; an empty encoder for none.
    void keepPicture(PictureEncoder encoder);
    // The same for the picture the draft's picture file holds already (a draft put back on
    // screen): `checksum` names those bytes, which are not written again.
    void keepWrittenPicture(PictureEncoder encoder, const QByteArray &checksum);
    // The bug has been saved: nothing waiting is written any more, the draft, its picture and
    // its clip are removed.
    void clear();
    // Returns once everything handed over so far is on disk (or has failed), without waiting
    // for the interval.
    void flush();

    // The bare name of the draft's picture file when it holds the picture kept now, on disk;
    // empty otherwise. The bug's own copy may be made from it (a link) instead of written again.
    QByteArray stagedPicture() const;

    Statistics statistics() const;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void runPictures();
    void writeTaken(std::unique_lock<std::mutex> &lock);
    void writePicture(std::unique_lock<std::mutex> &lock);
    void removeDraft(std::unique_lock<std::mutex> &lock);
    void reportFailure(int err, const char *what);
    bool idle() const
    {
        return !m_pending && !m_clearPending && !m_busy && !m_pictureBusy
               && m_writtenGeneration == m_pictureGeneration;
    }

    const std::shared_ptr<const HeldFolder> m_folder;
    const QByteArray m_name;
    const QByteArray m_pictureName;
    const QByteArray m_clipName;
    const std::chrono::milliseconds m_interval;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_pictureWake;
    std::condition_variable m_idle;
    std::optional<BugDraft> m_pending;
    // The state last written, written again with a picture that comes on its own.
    std::optional<BugDraft> m_written;
    PictureEncoder m_picture;
    quint64 m_pictureGeneration = 0;
    // The checksum of the picture file on disk, for the picture of m_writtenGeneration.
    QByteArray m_pictureChecksum;
    quint64 m_writtenGeneration = 0;
    bool m_clearPending = false;
    bool m_busy = false;
    bool m_pictureBusy = false;
    bool m_picturesStopped = false;
    bool m_flushing = false;
    bool m_stopping = false;
    bool m_failureTold = false;
    Clock::time_point m_nextWrite;
    Statistics m_statistics;

    std::thread m_worker;
    std::thread m_pictureWorker;
};

} // namespace kv
