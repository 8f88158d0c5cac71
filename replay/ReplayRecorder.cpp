/*
 * Records pictures, and sound when there is a source for it, as encoded packets in a ring from
 * which a clip can be taken while recording goes on. The capture thread puts the newest admitted
 * picture into a one-place mailbox; the encoder thread empties it and appends packets to the ring;
 * the sound thread fills the ring's sound by itself. They share the ring, the mailbox and the
 * status with callers under one mutex, released before a status signal is emitted. start() resets
 * that state before it creates the threads; stop() raises `stopping`, interrupts the sources and
 * joins.
 */
#include "replay/ReplayRecorder.h"

#include "base/Failure.h"
#include "base/ThreadPriority.h"
#include "picture/BlankPicture.h"
#include "replay/ClipEncoder.h"
#include "replay/FrameRateGovernor.h"
#include "replay/FrameSource.h"
#include "replay/PacketRing.h"
#include "replay/SoundEncoder.h"
#include "replay/SoundSource.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace kv {

namespace {

using Clock = std::chrono::steady_clock;
// The timeout given to a source, so that a loop to which nothing arrives still comes back to look
// at `stopping`.
constexpr std::chrono::milliseconds sourceWait{200};
constexpr std::chrono::milliseconds signalInterval{250};
constexpr std::int64_t second = 1'000'000;

struct Picture {
    QImage image;
    std::int64_t pts = 0;
};

} // namespace

struct ReplayRecorder::Private {
    ReplayRecorder *q;
    std::unique_ptr<FrameSource> source;
    std::unique_ptr<SoundSource> sound;
    ReplaySettings settings;
    EncoderFactory makeEncoder;

    mutable std::mutex mutex; // all below
    std::condition_variable wake;
    PacketRing ring;
    std::optional<Picture> mailbox;
    bool stopping = false;
    Status status;
    std::deque<std::int64_t> encodedAt; // over the last second
    Clock::time_point lastSignal;

    std::thread captureThread;
    std::thread encoderThread;
    std::thread soundThread;
    // The zero of the recording's timestamps. start() sets it before creating the threads, which
    // then read it without the lock.
    Clock::time_point began;
    std::int64_t endedAt = 0;

    // The ring is built from the member `settings`, not from the parameter, so `settings` has to
    // stay declared before `ring`.
    Private(ReplayRecorder *owner, std::unique_ptr<FrameSource> s, ReplaySettings st, EncoderFactory f)
        : q(owner), source(std::move(s)), settings(st), makeEncoder(std::move(f)),
          ring(std::chrono::microseconds(settings.length).count(), settings.maxBytes)
    {
        status.rateCap = settings.maxFramesPerSecond;
    }

    std::int64_t sinceStart() const
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
    }

    // Under the lock: whether a signal is due now. The caller emits it after unlocking.
    bool signalDue(bool force)
    {
        const auto now = Clock::now();
        if (!force && now - lastSignal < signalInterval)
            return false;
        // The capture and encoder threads share this stamp, so their routine signals together keep
        // the interval. Start, stop and failures call signal() directly and leave it unchanged.
        lastSignal = now;
        return true;
    }

    void signal() { Q_EMIT q->statusChanged(); }

    // Under the lock: the moment a clip asked for now ends at.
    std::int64_t clipEnd() const { return status.recording ? sinceStart() : endedAt; }

    // Under the lock.
    void fail(const QString &problem)
    {
        // The first problem is kept: a second thread failing in the wake of the first does not
        // overwrite the cause. Likewise the end time is taken only while still recording, so a
        // late failure cannot move it.
        if (status.problem.isEmpty())
            status.problem = problem;
        if (status.recording)
            endedAt = sinceStart();
        status.recording = false;
        stopping = true;
        wake.notify_all();
    }

    // A picture above the rate cap is not thrown away at once: it is held until the cap lets a
    // picture through, unless a newer one replaces it first. The last picture before the window
    // stops changing so always reaches the clip.
    void captureLoop()
    {
        FrameRateGovernor governor(settings.maxFramesPerSecond);
        std::optional<Picture> held;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    return;
            }
            // With a picture in hand the wait shrinks to about one frame, 33 ms at a cap of 30, so
            // that it is offered to the governor again soon even if the source delivers nothing
            // more.
            const auto wait = held ? std::chrono::milliseconds(1000 / governor.cap()) : sourceWait;
            QImage image;
            try {
                image = source->next(wait);
            } catch (...) {
                const QString problem = currentFailureMessage();
                {
                    std::lock_guard lock(mutex);
                    fail(problem);
                }
                signal();
                return;
            }
            const std::int64_t now = sinceStart();
            // The timestamp is the moment the picture arrived; being held back by the cap does not
            // change it.
            if (!image.isNull() && image.width() > 0 && image.height() > 0)
                held = Picture{std::move(image), now};
            if (!held || !governor.admit(now))
                continue;
            bool capChanged = false;
            {
                std::lock_guard lock(mutex);
                // A full mailbox means the encoder has not taken the previous picture yet. That
                // older one is overwritten and counted as dropped, and the governor is told.
                if (mailbox) {
                    ++status.droppedFrames;
                    governor.dropped(now);
                }
                mailbox = std::move(held);
                // Moving from an optional leaves it engaged; without the reset the next round
                // would offer an emptied picture as if it were held.
                held.reset();
                capChanged = status.rateCap != governor.cap();
                status.rateCap = governor.cap();
                if (capChanged)
                    capChanged = signalDue(false);
            }
            wake.notify_one();
            if (capChanged)
                signal();
        }
    }

    void encodeLoop()
    {
        lowerThisThreadsPriority();
        std::unique_ptr<ClipEncoder> encoder;
        for (;;) {
            Picture picture;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || mailbox; });
                // Checked before the mailbox is read, so a picture still waiting there at the stop
                // is not encoded.
                if (stopping)
                    return;
                picture = std::move(*mailbox);
                mailbox.reset();
            }
            try {
                // The size is known only from the first picture, so the encoder is made here,
                // outside the lock. The ring must hear its size and extradata before the first
                // packet.
                if (!encoder) {
                    encoder = makeEncoder(picture.image.size(), settings);
                    std::lock_guard lock(mutex);
                    ring.startRecording(encoder->videoSize(), encoder->extradata());
                }
                // Here, on the encoder's thread of lower priority: a picture that shows something
                // is told at its first pixels, and a blank one is read through once.
                const bool blank = BlankPicture::isBlank(picture.image);
                QList<EncodedPacket> packets = encoder->encode(picture.image, picture.pts);
                // The mark goes at the time of the last packet the encoder returned, which need
                // not be this picture's; when it returned none, the picture's own time is used.
                const std::int64_t shownAt = packets.isEmpty() ? picture.pts : packets.constLast().pts;
                bool due = false;
                {
                    std::lock_guard lock(mutex);
                    if (!blank)
                        ring.markShowing(shownAt);
                    for (EncodedPacket &packet : packets)
                        ring.append(std::move(packet));
                    ring.setLastFrame(picture.image);
                    encodedAt.push_back(picture.pts);
                    // Needs no check for empty: the time just pushed is newer than the limit and
                    // stops the loop. At 2,500,000 the entries up to 1,500,000 go.
                    while (encodedAt.front() <= picture.pts - second)
                        encodedAt.pop_front();
                    due = signalDue(false);
                }
                if (due)
                    signal();
            } catch (...) {
                const QString problem = currentFailureMessage();
                {
                    std::lock_guard lock(mutex);
                    fail(problem);
                }
                // Wakes a capture thread waiting in next(), which then finds `stopping` set by
                // fail().
                source->interrupt();
                signal();
                return;
            }
        }
    }

    // A broken sound source, or an encoder that refuses its format, ends the sound only: the
    // pictures are what the clip is for.
    void soundLoop()
    {
        std::unique_ptr<SoundEncoder> encoder;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    return;
            }
            try {
                const SoundChunk chunk = sound->next(sourceWait);
                const std::int64_t pts =
                    std::chrono::duration_cast<std::chrono::microseconds>(chunk.heard - began).count();
                // Sound heard before the recording began is dropped: 20 ms early gives a pts of
                // -20,000.
                if (chunk.isEmpty() || pts < 0)
                    continue;
                if (!encoder) {
                    encoder = std::make_unique<SoundEncoder>(chunk.sampleRate, chunk.channels);
                    std::lock_guard lock(mutex);
                    ring.startSound(encoder->sampleRate(), encoder->channels(), encoder->extradata());
                }
                QList<EncodedPacket> packets = encoder->encode(chunk, pts);
                // Asked before the lock is taken, so the source is not called under the recorder's
                // mutex.
                const QString heard = sound->heard();
                std::lock_guard lock(mutex);
                for (EncodedPacket &packet : packets)
                    ring.appendSound(std::move(packet));
                status.sound = heard;
            } catch (...) {
                const QString problem = currentFailureMessage();
                {
                    std::lock_guard lock(mutex);
                    // Neither `stopping` nor `recording` is touched, so the picture threads carry
                    // on.
                    status.soundProblem = problem;
                }
                signal();
                return;
            }
        }
    }

    void join()
    {
        if (soundThread.joinable())
            soundThread.join();
        if (captureThread.joinable())
            captureThread.join();
        if (encoderThread.joinable())
            encoderThread.join();
    }
};

ReplayRecorder::ReplayRecorder(std::unique_ptr<FrameSource> source, ReplaySettings settings, QObject *parent)
    : ReplayRecorder(std::move(source), settings,
                     [](QSize size, const ReplaySettings &s) {
                         return std::make_unique<ClipEncoder>(size, s.bitsPerSecond, s.maxFramesPerSecond);
                     },
                     parent)
{
}

ReplayRecorder::ReplayRecorder(std::unique_ptr<FrameSource> source, ReplaySettings settings,
                               EncoderFactory makeEncoder, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, std::move(source), settings, std::move(makeEncoder)))
{
}

ReplayRecorder::~ReplayRecorder()
{
    stop();
}

void ReplayRecorder::setSoundSource(std::unique_ptr<SoundSource> sound)
{
    // The sound thread uses the source without the lock, so it must be joined before the source is
    // replaced. This ends the whole recording; the new source is read from the next start().
    if (d->soundThread.joinable())
        stop();
    d->sound = std::move(sound);
}

void ReplayRecorder::setGameProcess(long process)
{
    if (d->sound)
        d->sound->follow(process);
}

void ReplayRecorder::start()
{
    // Threads that ended through a failure are still joinable, and assigning to a joinable
    // std::thread terminates the program.
    if (d->captureThread.joinable() || d->encoderThread.joinable() || d->soundThread.joinable())
        stop();
    {
        std::lock_guard lock(d->mutex);
        d->ring.clear();
        d->mailbox.reset();
        d->encodedAt.clear();
        d->stopping = false;
        d->status = Status();
        d->status.recording = true;
        d->status.rateCap = d->settings.maxFramesPerSecond;
        d->began = Clock::now();
    }
    d->encoderThread = std::thread([this] { d->encodeLoop(); });
    d->captureThread = std::thread([this] { d->captureLoop(); });
    if (d->sound)
        d->soundThread = std::thread([this] { d->soundLoop(); });
    d->signal();
}

void ReplayRecorder::stop()
{
    bool wasRecording = false;
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        // After a failure this is already false: the end time stays the moment of the failure, and
        // no second signal is sent.
        wasRecording = d->status.recording;
        if (wasRecording)
            d->endedAt = d->sinceStart();
        d->status.recording = false;
    }
    // `stopping` is set before anything is woken, so each loop finds it on its next check instead
    // of waiting again.
    d->wake.notify_all();
    d->source->interrupt();
    if (d->sound)
        d->sound->interrupt();
    d->join();
    if (wasRecording)
        d->signal();
}

bool ReplayRecorder::isRecording() const
{
    std::lock_guard lock(d->mutex);
    return d->status.recording;
}

ReplayClip ReplayRecorder::clip() const
{
    std::lock_guard lock(d->mutex);
    // After the recording has ended, the clip still ends at `endedAt`, and the ring keeps its
    // packets until the next start() clears it.
    return d->ring.clip(d->clipEnd());
}

ReplayRecorder::Status ReplayRecorder::status() const
{
    std::lock_guard lock(d->mutex);
    Status status = d->status;
    const std::int64_t now = d->clipEnd();
    // The encoder prunes only when a picture comes, so a still window would keep its old rate
    // without this. A last picture at 5,000,000 no longer counts at 6,000,000, and the rate reads
    // 0.
    while (!d->encodedAt.empty() && d->encodedAt.front() <= now - second)
        d->encodedAt.pop_front();
    status.framesPerSecond = double(d->encodedAt.size());
    status.buffered = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::microseconds(d->ring.heldMicros(now)));
    status.bufferedBytes = d->ring.heldBytes();
    return status;
}

} // namespace kv
