#include "FrameCounter.h"
#include "base/Failure.h"
#include "replay/ClipEncoder.h"
#include "replay/FrameRateGovernor.h"
#include "replay/FrameSource.h"
#include "replay/ReplayRecorder.h"

#include <QtTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

enum class Behaviour { Steady, Throws, Blocks };

// What the test sees of a source the recorder owns.
struct SourceState {
    std::mutex mutex;
    std::condition_variable wake;
    int interrupts = 0;
    bool waiting = false;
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
        std::unique_lock lock(m_state->mutex);
        // An interrupt ends the wait it finds, not later ones.
        const int interrupts = m_state->interrupts;
        const auto interrupted = [this, interrupts] { return m_state->interrupts != interrupts; };
        if (m_behaviour == Behaviour::Blocks) {
            m_state->waiting = true;
            m_state->wake.wait_for(lock, 60s, interrupted);
            return {};
        }
        if (m_state->sent == m_limit) {
            if (m_behaviour == Behaviour::Throws)
                throw kv::Failure(QStringLiteral("Окно игры закрыто"));
            m_state->wake.wait_for(lock, timeout, interrupted);
            return {};
        }
        if (m_state->sent == 0)
            m_start = std::chrono::steady_clock::now();
        const auto due = m_start + m_state->sent * 33'333us;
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
    QList<kv::EncodedPacket> encode(const QImage &picture, std::int64_t pts) override
    {
        std::this_thread::sleep_for(m_delay);
        return ClipEncoder::encode(picture, pts);
    }

private:
    std::chrono::milliseconds m_delay;
};

// Pictures numbered by their place in a script of sizes, one every 1/30 s; an empty size is a
// moment with nothing to record (another window has the focus), a null picture. Then none.
class ScriptedSource : public kv::FrameSource {
public:
    explicit ScriptedSource(QList<QSize> script) : m_script(std::move(script)) {}

    QImage next(std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(m_mutex);
        const int interrupts = m_interrupts;
        const auto interrupted = [this, interrupts] { return m_interrupts != interrupts; };
        if (m_at == m_script.size()) {
            m_wake.wait_for(lock, timeout, interrupted);
            return {};
        }
        if (m_at == 0)
            m_start = std::chrono::steady_clock::now();
        if (m_wake.wait_until(lock, m_start + m_at * 33'333us, interrupted))
            return {};
        const QSize size = m_script.at(m_at);
        const int number = m_at++;
        return size.isEmpty() ? QImage() : FrameCounter::frame(size, number);
    }

    void interrupt() override
    {
        std::lock_guard lock(m_mutex);
        ++m_interrupts;
        m_wake.notify_all();
    }

    bool done()
    {
        std::lock_guard lock(m_mutex);
        return m_at == m_script.size();
    }

private:
    QList<QSize> m_script;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_interrupts = 0;
    int m_at = 0;
    std::chrono::steady_clock::time_point m_start;
};

QList<QSize> times(int count, QSize size)
{
    return QList<QSize>(count, size);
}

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
    void everySecondStays_data();
    void everySecondStays();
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
    settings.length = 10s;
    settings.maxFramesPerSecond = rateCap;
    const std::chrono::milliseconds delay(encoderDelayMs);
    kv::ReplayRecorder recorder(std::make_unique<FakeSource>(behaviour, pictures, state), settings,
                                [delay](QSize size, const kv::ReplaySettings &s) -> std::unique_ptr<kv::ClipEncoder> {
                                    return std::make_unique<SlowEncoder>(size, s, delay);
                                });
    // Shared with the connection: a signal still queued when this test ends is delivered later.
    auto signals = std::make_shared<int>(0);
    connect(&recorder, &kv::ReplayRecorder::statusChanged, this, [signals] { ++*signals; }, Qt::QueuedConnection);
    recorder.start();
    QVERIFY(recorder.isRecording());

    const auto sent = [&state] {
        std::lock_guard lock(state->mutex);
        return state->sent;
    };
    if (behaviour == Behaviour::Blocks) {
        QTRY_VERIFY([&state] {
            std::lock_guard lock(state->mutex);
            return state->waiting;
        }());
        recorder.stop();
        std::lock_guard lock(state->mutex);
        QVERIFY(state->interrupts > 0);
        QVERIFY(!recorder.isRecording());
        QVERIFY(recorder.clip().isEmpty());
        return;
    }
    if (behaviour == Behaviour::Throws) {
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
    QTest::newRow("twice the cap is halved") << every(0, 16'667, 180) << QList<qint64>() << 89 << 93 << 30;
    QTest::newRow("a burst after a pause is held to two") << (every(0, 1'000, 10) + every(2'000'000, 1'000, 10))
                                                          << QList<qint64>() << 4 << 4 << 30;
    QTest::newRow("more than a quarter second's drops halve the cap")
        << QList<qint64>() << every(0, 10'000, 8) << 0 << 0 << 15;
    QTest::newRow("a quarter second's drops do not") << QList<qint64>() << every(0, 10'000, 7) << 0 << 0 << 30;
    QTest::newRow("drops spread over seconds do not")
        << QList<qint64>() << every(0, 200'000, 20) << 0 << 0 << 30;
    QTest::newRow("halving stops at five")
        << QList<qint64>() << (every(0, 1'000, 8) + every(100'000, 1'000, 4) + every(200'000, 1'000, 2) + every(300'000, 1'000, 2))
        << 0 << 0 << 5;
    // Calm from 0.007 s: a tenth of 30 more at about 1.0, 2.0 and 3.0 s.
    QTest::newRow("the cap recovers slowly") << every(100'000, 33'333, 100) << every(0, 1'000, 8) << 0 << 100 << 24;
}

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
    QTest::newRow("0.3 s on another window") << times(20, game) + times(9, QSize()) + times(20, game);
}

// Whatever the window does, the buffer goes on from the recording's first picture, in the size
// of that picture; a moment with nothing to record is the last picture's.
void TestReplayRecorder::everySecondStays()
{
    QFETCH(QList<QSize>, script);

    kv::ReplaySettings settings;
    settings.length = 10s;
    auto source = std::make_unique<ScriptedSource>(script);
    ScriptedSource *scripted = source.get();
    kv::ReplayRecorder recorder(std::move(source), settings);
    recorder.start();
    QTRY_VERIFY_WITH_TIMEOUT(scripted->done(), 20'000);
    const int last = int(script.size()) - 1;
    QTRY_COMPARE_WITH_TIMEOUT(FrameCounter::read(recorder.clip().lastFrame), last, 20'000);
    const kv::ReplayClip clip = recorder.clip();
    const kv::ReplayRecorder::Status status = recorder.status();
    recorder.stop();

    QCOMPARE(clip.size, script.constFirst());
    const qsizetype pictures = script.size() - script.count(QSize());
    QCOMPARE(clip.packets.size() + status.droppedFrames, pictures);
    QCOMPARE(clip.startMicros, clip.packets.constFirst()->pts);
    QVERIFY(clip.packets.constFirst()->key);
    // From the first picture to now: the script's whole length at least.
    QVERIFY2(clip.durationMicros() >= script.size() * 33'333 - 33'333, QByteArray::number(clip.durationMicros()));
}

QTEST_GUILESS_MAIN(TestReplayRecorder)
#include "tst_replayrecorder.moc"
