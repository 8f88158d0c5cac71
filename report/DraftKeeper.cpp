#include "report/DraftKeeper.h"

#include "report/DraftFile.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include <unistd.h>

namespace kv {

DraftKeeper::DraftKeeper(std::shared_ptr<const HeldFolder> folder, QByteArrayView reportName,
                         std::chrono::milliseconds interval)
    : m_folder(std::move(folder)), m_name(DraftFile::nameFor(reportName)),
      m_pictureName(DraftFile::pictureNameFor(reportName)), m_interval(interval),
      m_worker([this] { run(); })
{
}

DraftKeeper::~DraftKeeper()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void DraftKeeper::keep(BugDraft draft)
{
    draft.pictureChecksum.clear();
    {
        const std::lock_guard lock(m_mutex);
        m_pending = std::move(draft);
    }
    m_wake.notify_one();
}

void DraftKeeper::keepPicture(PictureEncoder encoder)
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_pictureGeneration;
        m_picture = std::move(encoder);
        m_pictureChecksum.clear();
        if (!m_picture)
            m_writtenGeneration = m_pictureGeneration;
        if (!m_pending && m_written)
            m_pending = m_written;
    }
    m_wake.notify_one();
}

void DraftKeeper::clear()
{
    {
        const std::lock_guard lock(m_mutex);
        m_pending.reset();
        m_written.reset();
        ++m_pictureGeneration;
        m_picture = {};
        m_pictureChecksum.clear();
        m_writtenGeneration = m_pictureGeneration;
        m_clearPending = true;
    }
    m_wake.notify_one();
}

void DraftKeeper::flush()
{
    std::unique_lock lock(m_mutex);
    m_flushing = true;
    m_wake.notify_one();
    m_idle.wait(lock, [this] { return idle(); });
    m_flushing = false;
}

QByteArray DraftKeeper::stagedPicture() const
{
    const std::lock_guard lock(m_mutex);
    if (!m_picture || m_writtenGeneration != m_pictureGeneration || m_pictureChecksum.isEmpty())
        return {};
    return m_pictureName;
}

DraftKeeper::Statistics DraftKeeper::statistics() const
{
    const std::lock_guard lock(m_mutex);
    return m_statistics;
}

void DraftKeeper::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_clearPending) {
            removeDraft(lock);
        } else if (m_pending) {
            if (m_flushing || m_stopping || Clock::now() >= m_nextWrite)
                writeTaken(lock);
            else
                m_wake.wait_until(lock, m_nextWrite);
        } else if (m_stopping) {
            return;
        } else {
            m_idle.notify_all();
            m_wake.wait(lock);
        }
    }
}

// The picture is encoded and the files written with the lock released, so the window's
// hand-overs never wait for either. The picture goes to disk before the first draft naming it,
// and a picture file no draft names any more is removed after the draft.
void DraftKeeper::writeTaken(std::unique_lock<std::mutex> &lock)
{
    BugDraft draft = std::move(*m_pending);
    m_pending.reset();
    m_busy = true;
    m_nextWrite = Clock::now() + m_interval;

    if (m_writtenGeneration != m_pictureGeneration) {
        const quint64 generation = m_pictureGeneration;
        const PictureEncoder encoder = m_picture;
        lock.unlock();
        const QByteArray checksum = writePicture(encoder);
        lock.lock();
        if (generation != m_pictureGeneration) {
            // Another picture came meanwhile: that one is the bug's now.
            if (!m_pending && !m_clearPending)
                m_pending = std::move(draft);
            m_busy = false;
            return;
        }
        m_pictureChecksum = checksum;
        m_writtenGeneration = generation;
    }
    draft.pictureChecksum = m_pictureChecksum;
    m_written = draft;
    lock.unlock();

    const QByteArray bytes = draft.encode();
    const int err = DraftFile::write(m_folder->fd(), m_name, bytes);
    if (!err && draft.pictureChecksum.isEmpty() && m_pictureFileLeft) {
        (void)DraftFile::remove(m_folder->fd(), m_pictureName);
        m_pictureFileLeft = false;
    }

    lock.lock();
    m_busy = false;
    if (err) {
        reportFailure(err, "written");
        return;
    }
    ++m_statistics.writes;
    m_statistics.bytesWritten += bytes.size();
}

// The checksum of the picture now on disk; empty when there is none to keep or it could not be
// kept.
QByteArray DraftKeeper::writePicture(const PictureEncoder &encoder)
{
    if (!encoder)
        return {};
    QByteArray png;
    try {
        png = encoder();
    } catch (const std::exception &) {
        return {};
    }
    if (png.isEmpty() || png.size() > BugDraft::maxBytes)
        return {};
    m_pictureFileLeft = true;
    if (const int err = DraftFile::write(m_folder->fd(), m_pictureName, png)) {
        const std::lock_guard lock(m_mutex);
        reportFailure(err, "written");
        return {};
    }
    const std::lock_guard lock(m_mutex);
    ++m_statistics.writes;
    m_statistics.bytesWritten += png.size();
    return BugDraft::checksumOf(png);
}

void DraftKeeper::removeDraft(std::unique_lock<std::mutex> &lock)
{
    m_clearPending = false;
    m_busy = true;
    lock.unlock();
    int err = DraftFile::remove(m_folder->fd(), m_name);
    if (!err)
        err = DraftFile::remove(m_folder->fd(), m_pictureName);
    m_pictureFileLeft = err != 0;
    lock.lock();
    m_busy = false;
    if (err)
        reportFailure(err, "removed");
}

void DraftKeeper::reportFailure(int err, const char *what)
{
    if (std::exchange(m_failureTold, true))
        return;
    std::fprintf(stderr, "kvetchpad: the draft %s of the bug on screen could not be %s: %s\n",
                 QFile::encodeName(m_folder->filePath(QFile::decodeName(m_name))).constData(), what,
                 std::strerror(err));
}

} // namespace kv
