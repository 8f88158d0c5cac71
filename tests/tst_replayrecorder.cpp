/*
 * Runs the recorder against sources that hand out numbered pictures on the steady clock, so the
 * number read back from a clip tells which picture it holds. Each source's next() sleeps until its
 * picture is due or interrupt() wakes it, and the tests poll the recorder from their own thread
 * until the awaited picture arrives. They then take the clip and status and compare them with the
 * script. The rate governor is tested apart from the recorder, with times given as plain numbers.
 * The sound test also writes the clip to a file and measures picture and tone there.
 */
#include "ClipProbe.h"
#include "FrameCounter.h"
#include "ToneProbe.h"
#include "base/Failure.h"
#include "replay/ClipEncoder.h"
#include "replay/ClipWriter.h"
#include "replay/FrameRateGovernor.h"
#include "replay/FrameSource.h"
#include "replay/ReplayRecorder.h"
#include "replay/SoundSource.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Steady hands out its pictures and then idles, Throws fails where the next picture would come,
// and Blocks never gives a picture at all.
enum class Behaviour { Steady, Throws, Blocks };

// What the test sees of a source the recorder owns.
struct SourceState {
    // Guards every field below. The source holds it while it works, except during its waits, which
    // release it so that the test can read the fields and interrupt() can get in.
    std::mutex mutex;
    std::condition_variable wake;
    // Only ever grows. A wait compares it with the value it had when the call began, so no flag
    // has to be reset between calls.
    int interrupts = 0;
    // Set just before the blocking wait and under the same lock, so a test that reads true knows
    // the source has already released the mutex in that wait.
    bool waiting = false;
    // Both the count of pictures handed out and the number of the next one: after pictures 0 to 44
    // it is 45.
    int sent = 0;
};

// Pictures numbered 0, 1, ... at 30/s, then none. Throws instead of the `limit`th picture, or
// waits in every call until interrupted, as the table asks.
class FakeSource : public kv::FrameSource {
public:
    FakeSource(Behaviour behaviour, int limit, std::shared_ptr<SourceState> state)
        : m_behaviour(behaviour), m_limit(limit), m_state(std::move(state))
    {
    }

    QImage next(std::chrono::milliseconds timeout) override
    {
        // Held until the return, so the count read next cannot change before the wait begins: an
        // interrupt arrives either before this call or during its wait, never unnoticed in
        // between.
        std::unique_lock lock(m_state->mutex);
        // An interrupt ends the wait it finds, not later ones.
        const int interrupts = m_state->interrupts;
        const auto interrupted = [this, interrupts] { return m_state->interrupts != interrupts; };
        // Tested before the limit, so the limit has no effect on a blocking source. The 60 s bound
        // lets the call return even if no interrupt ever comes.
        if (m_behaviour == Behaviour::Blocks) {
            m_state->waiting = true;
            m_state->wake.wait_for(lock, 60s, interrupted);
            return {};
        }
        // With a limit of 10 the pictures 0 to 9 go out and the eleventh call ends here, so `sent`
        // stays at 10 for good.
        if (m_state->sent == m_limit) {
            if (m_behaviour == Behaviour::Throws)
                throw kv::Failure(QStringLiteral("Окно игры закрыто"));
            m_state->wake.wait_for(lock, timeout, interrupted);
            return {};
        }
        // The clock starts at the first request, not at construction, so the time taken to start a
        // recording does not make the first pictures late.
        if (m_state->sent == 0)
            m_start = std::chrono::steady_clock::now();
        // Counted from the start, not from the previous picture, so delays do not add up: picture
        // 30 is due 999,990 µs after the first. A caller that falls behind gets the overdue
        // pictures at once.
        const auto due = m_start + m_state->sent * 33'333us;
        // True only for an interrupt. Reaching the due time gives false and goes on to the
        // picture; an interrupted call leaves `sent` alone, so no number is skipped.
        if (m_state->wake.wait_until(lock, due, interrupted))
            return {};
        return FrameCounter::frame(QSize(320, 180), m_state->sent++);
    }

    void interrupt() override
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->interrupts;
        m_state->wake.notify_all();
    }

private:
    Behaviour m_behaviour;
    int m_limit;
    std::shared_ptr<SourceState> m_state;
    std::chrono::steady_clock::time_point m_start;
};

// An encoder that takes `delay` over each picture, as a loaded machine would.
class SlowEncoder : public kv::ClipEncoder {
public:
    SlowEncoder(QSize size, const kv::ReplaySettings &settings, std::chrono::milliseconds delay)
        : ClipEncoder(size, settings.bitsPerSecond, settings.maxFramesPerSecond), m_delay(delay)
    {
    }
    // The delay comes on top of the real encoding, so 100 ms allows fewer than ten pictures a
    // second, while the packets remain those of the real encoder.
    QList<kv::EncodedPacket> encode(const QImage &picture, std::int64_t pts) override
    {
        std::this_thread::sleep_for(m_delay);
        return ClipEncoder::encode(picture, pts);
    }

private:
    std::chrono::milliseconds m_delay;
};

// The given pictures, one every 1/30 s, then none.
class PictureSource : public kv::FrameSource {
public:
    explicit PictureSource(QList<QImage> pictures) : m_pictures(std::move(pictures)) {}

    QImage next(std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(m_mutex);
        const int interrupts = m_interrupts;
        const auto interrupted = [this, interrupts] { return m_interrupts != interrupts; };
        // Also covers an empty list, which is finished from the first call.
        if (m_at == m_pictures.size()) {
            m_wake.wait_for(lock, timeout, interrupted);
            return {};
        }
        if (m_at == 0)
            m_start = std::chrono::steady_clock::now();
        // A null picture in the list waits for its turn like the others and then advances the
        // position. The caller sees the same null image as after an interrupt or a timeout.
        if (m_wake.wait_until(lock, m_start + m_at * 33'333us, interrupted))
            return {};
        return m_pictures.at(m_at++);
    }

    void interrupt() override
    {
        std::lock_guard lock(m_mutex);
        ++m_interrupts;
        m_wake.notify_all();
    }

    // True once the last picture has been handed out, which is before it is encoded. Tests
    // therefore go on to wait for that picture in the clip.
    bool done()
    {
        std::lock_guard lock(m_mutex);
        return m_at == m_pictures.size();
    }

private:
    QList<QImage> m_pictures;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_interrupts = 0;
    int m_at = 0;
    std::chrono::steady_clock::time_point m_start;
};

// Pictures numbered by their place in a script of sizes; an empty size is a moment with
// nothing to record (another window has the focus), a null picture.
QList<QImage> scriptedPictures(const QList<QSize> &script)
{
    QList<QImage> pictures;
    // The number is the place in the script, with the empty places counted: after 20 pictures and
    // 9 empty ones the next picture is number 29, so the last number is always the script's length
    // less one.
    for (int i = 0; i < script.size(); ++i)
        pictures << (script.at(i).isEmpty() ? QImage() : FrameCounter::frame(script.at(i), i));
    return pictures;
}

// What a sound source and a picture source agree on: when the tone begins, which is when the
// picture of that number is handed out.
struct Cue {
    std::mutex mutex;
    // Means something only once `cued` is true; both are set under the mutex, so a reader never
    // sees one without the other.
    std::chrono::steady_clock::time_point onset;
    bool cued = false;
};

// Pictures numbered from 0 at 30/s; the `cueAt`th sets the cue as it is handed out.
class CueingSource : public kv::FrameSource {
public:
    CueingSource(int cueAt, std::shared_ptr<Cue> cue) : m_cueAt(cueAt), m_cue(std::move(cue)) {}

    // The timeout is not used: pictures never run out, and a wait lasts at most about one 33 ms
    // interval.
    QImage next(std::chrono::milliseconds) override
    {
        std::unique_lock lock(m_mutex);
        const int interrupts = m_interrupts;
        if (m_sent == 0)
            m_start = std::chrono::steady_clock::now();
        if (m_wake.wait_until(lock, m_start + m_sent * 33'333us, [&] { return m_interrupts != interrupts; }))
            return {};
        if (m_sent == m_cueAt) {
            // Taken inside the source's own lock. The sound source nests its locks in the same
            // order and neither source touches the other's mutex, so they cannot deadlock.
            std::lock_guard cueLock(m_cue->mutex);
            m_cue->onset = std::chrono::steady_clock::now();
            m_cue->cued = true;
        }
        return FrameCounter::frame(QSize(320, 180), m_sent++);
    }

    void interrupt() override
    {
        std::lock_guard lock(m_mutex);
        ++m_interrupts;
        m_wake.notify_all();
    }

private:
    int m_cueAt;
    std::shared_ptr<Cue> m_cue;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_interrupts = 0;
    int m_sent = 0;
    std::chrono::steady_clock::time_point m_start;
};

// Silence, then from the cue a 440 Hz tone, in chunks of 10 ms as they are heard; or a source
// that breaks at once.
class ToneSource : public kv::SoundSource {
public:
    ToneSource(bool broken, std::shared_ptr<Cue> cue) : m_broken(broken), m_cue(std::move(cue)) {}

    kv::SoundChunk next(std::chrono::milliseconds) override
    {
        if (m_broken)
            throw kv::Failure(QStringLiteral("Звук не записывается"));
        std::unique_lock lock(m_mutex);
        const int interrupts = m_interrupts;
        const auto now = std::chrono::steady_clock::now();
        // A default time point marks a source not yet asked for sound; the first call sets the
        // start of the first chunk.
        if (m_heard == std::chrono::steady_clock::time_point())
            m_heard = now;
        // A chunk is handed out only when its 10 ms are over, as a real capture would do. A cue
        // set during those 10 ms is therefore already known when the samples are made.
        if (m_wake.wait_until(lock, m_heard + 10ms, [&] { return m_interrupts != interrupts; }))
            return {};
        kv::SoundChunk chunk;
        chunk.channels = 2;
        chunk.sampleRate = ToneProbe::rate;
        // The time of the chunk's first sample, 10 ms or more before the chunk is handed over.
        chunk.heard = m_heard;
        std::optional<std::chrono::steady_clock::time_point> onset;
        {
            std::lock_guard cueLock(m_cue->mutex);
            if (m_cue->cued)
                onset = m_cue->onset;
        }
        for (int i = 0; i < ToneProbe::rate / 100; ++i) {
            // Each sample gets its own time, so the tone can begin inside a chunk: in one that
            // covers 100 to 110 ms, an onset at 104 ms leaves the first four tenths silent.
            const auto at = m_heard + std::chrono::microseconds(std::int64_t(i) * 1'000'000 / ToneProbe::rate);
            // The phase comes from the clock and not from the place in the chunk, so the wave runs
            // on from chunk to chunk without a jump that would blur its frequency.
            const double t = std::chrono::duration<double>(at.time_since_epoch()).count();
            const auto value = float(onset && at >= *onset ? 0.5 * std::sin(2 * std::numbers::pi * 440 * t) : 0.0);
            // The same value twice, once for each of the two interleaved channels.
            chunk.samples.insert(chunk.samples.end(), 2, value);
        }
        // Moves by exactly the chunk's length and not to the present time, so chunks join without
        // gap or overlap even when a call comes late.
        m_heard += 10ms;
        return chunk;
    }

    void interrupt() override
    {
        std::lock_guard lock(m_mutex);
        ++m_interrupts;
        m_wake.notify_all();
    }

    QString heard() const override { return QStringLiteral("звук игры"); }

private:
    bool m_broken;
    std::shared_ptr<Cue> m_cue;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_interrupts = 0;
    std::chrono::steady_clock::time_point m_heard;
};

QList<QSize> times(int count, QSize size)
{
    return QList<QSize>(count, size);
}

// Times in microseconds, shifted back at even places and forward at odd ones. every(10'000,
// 33'333, 90, 9'000) begins 1,000, 52,333, 67,666, so gaps of 51,333 and 15,333 alternate. The
// order holds only while the interval is more than twice the jitter.
QList<qint64> every(qint64 from, qint64 interval, int count, qint64 jitter = 0)
{
    QList<qint64> times;
    for (int i = 0; i < count; ++i)
        times += from + i * interval + (i % 2 ? jitter : -jitter);
    return times;
}

} // namespace

class TestReplayRecorder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recording_data();
    void recording();
    void rateCap_data();
    void rateCap();
    void soundInStep_data();
    void soundInStep();
    void everySecondStays_data();
    void everySecondStays();
    void blankPictures_data();
    void blankPictures();
};

void TestReplayRecorder::recording_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("encoderDelayMs");
    QTest::addColumn<int>("rateCap");
    QTest::addColumn<bool>("dropsAndHalves");
    QTest::addColumn<QString>("problem");

    QTest::newRow("steady 30/s") << Behaviour::Steady << 45 << 0 << 30 << false << QString();
    // Most pictures are above the cap; the last must still be recorded.
    QTest::newRow("pictures faster than the cap") << Behaviour::Steady << 45 << 0 << 10 << false << QString();
    // 90 pictures arrive in 3 s, but at 100 ms each at most about 30 can be encoded, so the rest
    // must be dropped and the cap lowered.
    QTest::newRow("an encoder slower than the pictures") << Behaviour::Steady << 90 << 100 << 30 << true << QString();
    QTest::newRow("a source that breaks") << Behaviour::Throws << 10 << 0 << 30 << false
                                          << QStringLiteral("Окно игры закрыто");
    QTest::newRow("stopped while the source waits") << Behaviour::Blocks << 0 << 0 << 30 << false << QString();
}

void TestReplayRecorder::recording()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(int, pictures);
    QFETCH(int, encoderDelayMs);
    QFETCH(int, rateCap);
    QFETCH(bool, dropsAndHalves);
    QFETCH(QString, problem);

    auto state = std::make_shared<SourceState>();
    kv::ReplaySettings settings;
    // Longer than the longest row's 3 s, so no picture leaves the buffer because of its age.
    settings.length = 10s;
    settings.maxFramesPerSecond = rateCap;
    const std::chrono::milliseconds delay(encoderDelayMs);
    kv::ReplayRecorder recorder(std::make_unique<FakeSource>(behaviour, pictures, state), settings,
                                [delay](QSize size, const kv::ReplaySettings &s) -> std::unique_ptr<kv::ClipEncoder> {
                                    return std::make_unique<SlowEncoder>(size, s, delay);
                                });
    // Shared with the connection: a signal still queued when this test ends is delivered later.
    auto signals = std::make_shared<int>(0);
    // Queued, so the count is raised by this thread's event loop, whichever thread emits the
    // signal. It needs no lock, but it only moves while a QTRY macro runs the loop.
    connect(&recorder, &kv::ReplayRecorder::statusChanged, this, [signals] { ++*signals; }, Qt::QueuedConnection);
    recorder.start();
    QVERIFY(recorder.isRecording());

    const auto sent = [&state] {
        std::lock_guard lock(state->mutex);
        return state->sent;
    };
    if (behaviour == Behaviour::Blocks) {
        // Stopping before the source waits would not test the interrupt, so the test first sees it
        // waiting.
        QTRY_VERIFY([&state] {
            std::lock_guard lock(state->mutex);
            return state->waiting;
        }());
        // Called without the state's mutex: interrupt() takes that mutex, and holding it here
        // would block the stop.
        recorder.stop();
        std::lock_guard lock(state->mutex);
        QVERIFY(state->interrupts > 0);
        QVERIFY(!recorder.isRecording());
        QVERIFY(recorder.clip().isEmpty());
        return;
    }
    if (behaviour == Behaviour::Throws) {
        // Nobody calls stop() here: the failure alone must end the recording, with its own text as
        // the problem. The later stop() checks that stopping an ended recorder does no harm.
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.isRecording(), 20'000);
        QCOMPARE(recorder.status().problem, problem);
        QTRY_VERIFY(*signals > 0);
        recorder.stop();
        QCOMPARE(sent(), pictures);
        return;
    }

    QTRY_COMPARE_WITH_TIMEOUT(sent(), pictures, 20'000);
    // The last picture is never the one dropped: it waits until the encoder is free.
    QTRY_COMPARE_WITH_TIMEOUT(FrameCounter::read(recorder.clip().lastFrame), pictures - 1, 20'000);
    const kv::ReplayRecorder::Status status = recorder.status();
    QVERIFY(status.recording);
    QVERIFY(status.problem.isEmpty());
    if (dropsAndHalves) {
        QVERIFY(status.droppedFrames > 0);
        QVERIFY2(status.rateCap < settings.maxFramesPerSecond, QByteArray::number(status.rateCap));
    }
    QTRY_VERIFY(*signals > 0);
    recorder.stop();
    QVERIFY(!recorder.isRecording());

    const kv::ReplayClip clip = recorder.clip();
    QCOMPARE(clip.size, QSize(320, 180));
    QVERIFY(!clip.extradata.isEmpty());
    // A decoder can only begin at a key packet, so the clip has to open with one.
    QVERIFY(clip.packets.constFirst()->key);
    for (qsizetype i = 1; i < clip.packets.size(); ++i)
        QVERIFY(clip.packets.at(i)->pts > clip.packets.at(i - 1)->pts);
}

void TestReplayRecorder::rateCap_data()
{
    QTest::addColumn<QList<qint64>>("arrivals");
    QTest::addColumn<QList<qint64>>("drops");
    QTest::addColumn<int>("admittedAtLeast");
    QTest::addColumn<int>("admittedAtMost");
    QTest::addColumn<int>("cap");

    QTest::newRow("exactly at the cap, with jitter") << every(10'000, 33'333, 90, 9'000) << QList<qint64>() << 90
                                                     << 90 << 30;
    // 180 arrivals at 60/s last 3 s, in which a cap of 30 admits about 90; the range leaves room
    // for a few extra at the start.
    QTest::newRow("twice the cap is halved") << every(0, 16'667, 180) << QList<qint64>() << 89 << 93 << 30;
    QTest::newRow("a burst after a pause is held to two") << (every(0, 1'000, 10) + every(2'000'000, 1'000, 10))
                                                          << QList<qint64>() << 4 << 4 << 30;
    // A quarter second at 30/s is 7.5 pictures: 8 drops exceed it and halve the cap to 15, while
    // the 7 of the next row do not.
    QTest::newRow("more than a quarter second's drops halve the cap")
        << QList<qint64>() << every(0, 10'000, 8) << 0 << 0 << 15;
    QTest::newRow("a quarter second's drops do not") << QList<qint64>() << every(0, 10'000, 7) << 0 << 0 << 30;
    QTest::newRow("drops spread over seconds do not")
        << QList<qint64>() << every(0, 200'000, 20) << 0 << 0 << 30;
    // A quarter second shrinks with the cap: 8 drops exceed 7.5 at 30, 4 exceed 3.75 at 15, and 2
    // exceed a quarter of about 7. That halving would go below five, so it is held there, and the
    // last two drops change nothing.
    QTest::newRow("halving stops at five")
        << QList<qint64>() << (every(0, 1'000, 8) + every(100'000, 1'000, 4) + every(200'000, 1'000, 2) + every(300'000, 1'000, 2))
        << 0 << 0 << 5;
    // Calm from 0.007 s: a tenth of 30 more at about 1.0, 2.0 and 3.0 s.
    QTest::newRow("the cap recovers slowly") << every(100'000, 33'333, 100) << every(0, 1'000, 8) << 0 << 100 << 24;
}

// Replays both lists in order of time with no real waiting, so the result does not depend on the
// machine's speed.
void TestReplayRecorder::rateCap()
{
    QFETCH(QList<qint64>, arrivals);
    QFETCH(QList<qint64>, drops);
    QFETCH(int, admittedAtLeast);
    QFETCH(int, admittedAtMost);
    QFETCH(int, cap);

    kv::FrameRateGovernor governor(30);
    int admitted = 0;
    qsizetype a = 0, d = 0;
    while (a < arrivals.size() || d < drops.size()) {
        // At equal times the drop goes first. When one list has run out the other is played to its
        // end, and the size checks come before at(), so neither index passes its list.
        if (d < drops.size() && (a == arrivals.size() || drops.at(d) <= arrivals.at(a)))
            governor.dropped(drops.at(d++));
        else if (governor.admit(arrivals.at(a++)))
            ++admitted;
    }
    QVERIFY2(admitted >= admittedAtLeast && admitted <= admittedAtMost, QByteArray::number(admitted));
    QCOMPARE(governor.cap(), cap);
    QVERIFY(governor.cap() >= kv::FrameRateGovernor::lowestCap);
}

void TestReplayRecorder::everySecondStays_data()
{
    QTest::addColumn<QList<QSize>>("script");

    const QSize game(320, 180);
    QTest::newRow("the window grows") << times(20, game) + times(20, QSize(640, 360));
    QTest::newRow("the window shrinks to another shape") << times(20, game) + times(20, QSize(200, 200));
    QTest::newRow("resized twice") << times(15, game) + times(15, QSize(480, 200)) + times(15, QSize(161, 91));
    // Nine empty places of 33.3 ms make the 0.3 s.
    QTest::newRow("0.3 s on another window") << times(20, game) + times(9, QSize()) + times(20, game);
}

// Whatever the window does, the buffer goes on from the recording's first picture, in the size
// of that picture; a moment with nothing to record is the last picture's.
void TestReplayRecorder::everySecondStays()
{
    QFETCH(QList<QSize>, script);

    kv::ReplaySettings settings;
    settings.length = 10s;
    auto source = std::make_unique<PictureSource>(scriptedPictures(script));
    // The recorder takes ownership of the source, so this pointer is good only while the recorder
    // keeps it; it is last used before stop().
    PictureSource *scripted = source.get();
    kv::ReplayRecorder recorder(std::move(source), settings);
    recorder.start();
    QTRY_VERIFY_WITH_TIMEOUT(scripted->done(), 20'000);
    const int last = int(script.size()) - 1;
    QTRY_COMPARE_WITH_TIMEOUT(FrameCounter::read(recorder.clip().lastFrame), last, 20'000);
    const kv::ReplayClip clip = recorder.clip();
    const kv::ReplayRecorder::Status status = recorder.status();
    recorder.stop();

    QCOMPARE(clip.size, script.constFirst());
    // Null pictures yield no packet and do not count as dropped. For the row with the other window
    // that leaves 49 - 9 = 40 pictures, each either in the clip or among the drops.
    const qsizetype pictures = script.size() - script.count(QSize());
    QCOMPARE(clip.packets.size() + status.droppedFrames, pictures);
    QCOMPARE(clip.startMicros, clip.packets.constFirst()->pts);
    QVERIFY(clip.packets.constFirst()->key);
    // From the first picture to now: the script's whole length at least.
    QVERIFY2(clip.durationMicros() >= script.size() * 33'333 - 33'333, QByteArray::number(clip.durationMicros()));
}

void TestReplayRecorder::blankPictures_data()
{
    QTest::addColumn<QList<QImage>>("pictures");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("blank");

    const QSize size(320, 180);
    QList<QImage> game;
    for (int i = 0; i < 45; ++i)
        game << FrameCounter::frame(size, i);
    QImage black(size, QImage::Format_RGB32);
    black.fill(Qt::black);
    // A small white triangle, 20 rows high and at most 10 pixels wide: 110 of 57,600 pixels, which
    // must not keep a black picture from counting as blank.
    QImage pointer = black;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x <= y / 2; ++x)
            pointer.setPixel(150 + x, 80 + y, qRgb(255, 255, 255));
    const QList<QImage> twoSecondsBlack(60, pointer);
    QImage grey(size, QImage::Format_RGB32);
    grey.fill(QColor(50, 50, 50));

    // The game lasts 1.5 s and the black 2 s, so a buffer of 1 s ends up wholly in the black,
    // while the 10 s of the next row still hold the game.
    QTest::newRow("the game, then black with the pointer") << game + twoSecondsBlack << 1 << true;
    QTest::newRow("the game, then black, all in the buffer") << game + twoSecondsBlack << 10 << false;
    QTest::newRow("black, then the game") << twoSecondsBlack + game << 1 << false;
    QTest::newRow("one colour all along") << QList<QImage>(45, grey) << 10 << true;
    // The single game picture comes last, so it is in the buffer when the clip is taken, and one
    // such picture is enough to make the clip not blank.
    QTest::newRow("black with the pointer, one picture of the game") << twoSecondsBlack + game.mid(0, 1) << 1 << false;
}

// Each picture is judged as it is encoded: the clip of the last seconds is blank when every
// picture on screen in them is, whatever came before.
void TestReplayRecorder::blankPictures()
{
    QFETCH(QList<QImage>, pictures);
    QFETCH(int, seconds);
    QFETCH(bool, blank);

    kv::ReplaySettings settings;
    settings.length = std::chrono::seconds(seconds);
    auto source = std::make_unique<PictureSource>(pictures);
    PictureSource *scripted = source.get();
    kv::ReplayRecorder recorder(std::move(source), settings);
    recorder.start();
    // Needed before the comparison below: the black pictures are all equal, so the first of them
    // would already match the last one.
    QTRY_VERIFY_WITH_TIMEOUT(scripted->done(), 20'000);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.clip().lastFrame == pictures.constLast(), 20'000);
    const kv::ReplayClip clip = recorder.clip();
    recorder.stop();
    QCOMPARE(clip.blank, blank);
}

void TestReplayRecorder::soundInStep_data()
{
    QTest::addColumn<bool>("broken");

    QTest::newRow("a tone with a picture") << false;
    QTest::newRow("a broken sound source") << true;
}

// The sound's times and the pictures' come from one clock: a tone that begins as a picture is
// handed out is heard in the written clip when that picture is shown. A sound source that
// breaks leaves the pictures recording, and says why there is no sound.
void TestReplayRecorder::soundInStep()
{
    QFETCH(bool, broken);
    if (ClipProbe::tool(QStringLiteral("ffmpeg")).isEmpty() || ClipProbe::tool(QStringLiteral("ffprobe")).isEmpty())
        QSKIP("ffprobe and ffmpeg read the clips back (scripts/install-deps test)");

    // Picture 45 comes 1.5 s in. The test waits for picture 75, at 2.5 s, so a 2 s buffer holds
    // about a second before the cue and a second of tone after it.
    constexpr int cueAt = 45;
    auto cue = std::make_shared<Cue>();
    kv::ReplaySettings settings;
    settings.length = 2s;
    kv::ReplayRecorder recorder(std::make_unique<CueingSource>(cueAt, cue), settings);
    // Given before start(), so that sound and pictures are recorded from the beginning.
    recorder.setSoundSource(std::make_unique<ToneSource>(broken, cue));
    recorder.start();
    QTRY_VERIFY_WITH_TIMEOUT(FrameCounter::read(recorder.clip().lastFrame) >= cueAt + 30, 20'000);
    const kv::ReplayClip clip = recorder.clip();
    const kv::ReplayRecorder::Status status = recorder.status();
    recorder.stop();
    QVERIFY(status.recording);
    QVERIFY(status.problem.isEmpty());
    // The sound's failure has a field of its own: `problem` stays empty and the pictures go on, so
    // the clip has packets but no sound.
    if (broken) {
        QCOMPARE(status.soundProblem, QStringLiteral("Звук не записывается"));
        QVERIFY(clip.sound.isEmpty());
        QVERIFY(!clip.isEmpty());
        return;
    }
    QVERIFY(status.soundProblem.isEmpty());
    QCOMPARE(status.sound, QStringLiteral("звук игры"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    kv::ClipWriter::write(clip, path);
    const ClipProbe::Pictures pictures = ClipProbe::probe(path);
    // The first picture at or past the cue, then required to be the cue's own: had that one been
    // dropped, a later picture's time would be compared with the tone.
    const qsizetype shown =
        std::find_if(pictures.frames.begin(), pictures.frames.end(),
                     [](const QImage &frame) { return FrameCounter::read(frame) >= cueAt; })
        - pictures.frames.begin();
    QVERIFY(shown < pictures.frames.size());
    QCOMPARE(FrameCounter::read(pictures.frames.at(shown)), cueAt);
    const ToneProbe::Sound sound = ToneProbe::read(path);
    QVERIFY(sound.present);
    const double heard = ToneProbe::onsetSeconds(sound);
    const QList<double> shownAt = ClipProbe::pictureTimes(path);
    // The times are looked up by the picture's index, which only works if both readings of the
    // file found the same number of pictures.
    QCOMPARE(shownAt.size(), pictures.frames.size());
    const double pictureTime = shownAt.at(shown);
    // 40 ms is a little more than one picture's 33 ms, so a shift of two pictures fails.
    QVERIFY2(qAbs(heard - pictureTime) <= 0.040,
             qPrintable(QStringLiteral("tone at %1 s, its picture at %2 s").arg(heard).arg(pictureTime)));
    // Measured 0.1 s after the onset, so that the silence before the tone stays out of it.
    QCOMPARE(ToneProbe::peakFrequency(sound, heard + 0.1), 440.0);
}

// No window system is needed: QImage works without one, and the core application's event loop
// delivers the queued signals.
QTEST_GUILESS_MAIN(TestReplayRecorder)
#include "tst_replayrecorder.moc"
