#include "report/DraftKeeper.h"

#include "base/NativeName.h"
#include "report/DraftFile.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace kv {

DraftKeeper::DraftKeeper(std::shared_ptr<const HeldFolder> folder, QByteArrayView reportName,
                         std::chrono::milliseconds interval)
    : m_folder(std::move(folder)), m_name(DraftFile::nameFor(reportName)),
      m_pictureName(DraftFile::pictureNameFor(reportName)), m_clipName(DraftFile::clipNameFor(reportName)),
      m_interval(interval),
      m_worker([this] { run(); }), m_pictureWorker([this] { runPictures(); })
{
}

// The picture worker ends first: a picture it writes on its way out is still named by the last
// draft the other one writes.
DraftKeeper::~DraftKeeper()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_pictureWake.notify_one();
    m_pictureWorker.join();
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
    m_pictureWake.notify_one();
}

void DraftKeeper::keepWrittenPicture(PictureEncoder encoder, const QByteArray &checksum)
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_pictureGeneration;
        m_picture = std::move(encoder);
        m_pictureChecksum = checksum;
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
        } else if (m_stopping && m_picturesStopped) {
            return;
        } else {
            m_idle.notify_all();
            m_wake.wait(lock);
        }
    }
}

void DraftKeeper::runPictures()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A removal still to come would take a picture written now with it: the picture of the
        // next bug waits until the saved bug's draft is gone.
        if (m_writtenGeneration != m_pictureGeneration && !m_clearPending) {
            writePicture(lock);
        } else if (m_stopping) {
            m_picturesStopped = true;
            m_wake.notify_one();
            return;
        } else {
            m_pictureWake.wait(lock);
        }
    }
}

// The file is written with the lock released, so the window's hand-overs never wait for it. A
// draft names the picture only once it is on disk; until then the draft goes without it.
void DraftKeeper::writeTaken(std::unique_lock<std::mutex> &lock)
{
    BugDraft draft = std::move(*m_pending);
    m_pending.reset();
    m_busy = true;
    m_nextWrite = Clock::now() + m_interval;
    if (m_writtenGeneration == m_pictureGeneration)
        draft.pictureChecksum = m_pictureChecksum;
    m_written = draft;
    lock.unlock();

    const QByteArray bytes = draft.encode();
    const int err = DraftFile::write(m_folder->fd(), m_name, bytes);

    lock.lock();
    m_busy = false;
    if (err) {
        reportFailure(err, "written");
        return;
    }
    ++m_statistics.writes;
    m_statistics.bytesWritten += bytes.size();
}

// Encodes the picture in hand and writes it, with the lock released; a picture replaced
// meanwhile is not written. Once it is on disk the draft is written again, naming it.
void DraftKeeper::writePicture(std::unique_lock<std::mutex> &lock)
{
    const quint64 generation = m_pictureGeneration;
    const PictureEncoder encoder = m_picture;
    m_pictureBusy = true;
    lock.unlock();

    QByteArray png;
    if (encoder) {
        try {
            png = encoder();
        } catch (const std::exception &) {
            png.clear();
        }
    }
    if (png.size() > BugDraft::maxBytes)
        png.clear();
    QByteArray checksum;
    lock.lock();
    if (!png.isEmpty() && generation == m_pictureGeneration) {
        lock.unlock();
        const int err = DraftFile::write(m_folder->fd(), m_pictureName, png);
        // A 4K frame's checksum takes as long as a Next: the window's changes, handed over
        // under the lock, must not wait for it.
        if (!err)
            checksum = BugDraft::checksumOf(png);
        lock.lock();
        if (err) {
            reportFailure(err, "written");
        } else {
            ++m_statistics.writes;
            m_statistics.bytesWritten += png.size();
        }
    }
    m_pictureBusy = false;
    if (generation == m_pictureGeneration) {
        m_pictureChecksum = checksum;
        m_writtenGeneration = generation;
        if (!m_pending && m_written && !m_clearPending)
            m_pending = m_written;
    }
    m_wake.notify_one();
    m_idle.notify_all();
}

// A picture still being written is waited for, so that it is not left behind the draft.
void DraftKeeper::removeDraft(std::unique_lock<std::mutex> &lock)
{
    m_busy = true;
    m_idle.wait(lock, [this] { return !m_pictureBusy; });
    m_clearPending = false;
    lock.unlock();
    int err = DraftFile::remove(m_folder->fd(), m_name);
    if (!err)
        err = DraftFile::remove(m_folder->fd(), m_pictureName);
    if (!err)
        err = DraftFile::remove(m_folder->fd(), m_clipName);

    lock.lock();
    m_busy = false;
    m_pictureWake.notify_one();
    if (err)
        reportFailure(err, "removed");
}

void DraftKeeper::reportFailure(int err, const char *what)
{
    if (std::exchange(m_failureTold, true))
        return;
    std::fprintf(stderr, "kvetchpad: the draft %s of the bug on screen could not be %s: %s\n",
                 NativeName::encode(m_folder->filePath(NativeName::decode(m_name))).constData(), what,
                 std::strerror(err));
}

} // namespace kv
