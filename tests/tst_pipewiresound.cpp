#include "ToneProbe.h"
#include "base/Failure.h"
#include "replay/PipeWireSoundSource.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace std::chrono_literals;

// A second of the source's sound, mono, from its first loud sample on.
ToneProbe::Sound listen(kv::SoundSource &source)
{
    ToneProbe::Sound sound;
    sound.present = true;
    const auto until = std::chrono::steady_clock::now() + 8s;
    bool loud = false;
    while (sound.samples.size() < std::size_t(ToneProbe::rate) && std::chrono::steady_clock::now() < until) {
        const kv::SoundChunk chunk = source.next(200ms);
        for (long i = 0; i < chunk.frames(); ++i) {
            float mono = 0;
            for (int c = 0; c < chunk.channels; ++c)
                mono += chunk.samples[std::size_t(i * chunk.channels + c)] / float(chunk.channels);
            loud = loud || std::abs(mono) > 0.1f;
            if (loud)
                sound.samples.push_back(mono);
        }
    }
    return sound;
}

// What the source hears, once the sound it held while the test waited is gone.
QString heardNow(kv::SoundSource &source)
{
    while (!source.next(0ms).isEmpty()) {
    }
    return source.heard();
}

// A tone of `frequency` for `seconds` as a stereo WAV file.
QString toneFile(const QTemporaryDir &folder, int frequency, int seconds = 20)
{
    const QString path = folder.filePath(QStringLiteral("%1-%2.wav").arg(frequency).arg(seconds));
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                       QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2,volume=4").arg(frequency).arg(seconds),
                       QStringLiteral("-ac"), QStringLiteral("2"), path});
    return path;
}

// FirstPlayerEnds: the first player's tone lasts 3 s, and its stream closes with it.
enum class Game { FirstPlayer, SecondPlayer, FirstPlayerEnds, NoStream, None };
// When the game's process is named: from the start, once the monitor is heard, or named and
// then taken back (the recorded window changed to one that plays nothing).
enum class Naming { AtStart, Later, TakenBack };

} // namespace

Q_DECLARE_METATYPE(Game)
Q_DECLARE_METATYPE(Naming)

class TestPipeWireSound : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hearsTheGame_data();
    void hearsTheGame();
    void withoutPipeWire();
};

void TestPipeWireSound::hearsTheGame_data()
{
    QTest::addColumn<Game>("game");
    QTest::addColumn<Naming>("naming");
    QTest::addColumn<double>("frequency"); // 0: either tone
    QTest::addColumn<QString>("heard");

    const QString game = QStringLiteral("звук игры");
    const QString all = QStringLiteral("звук: весь вывод");
    QTest::newRow("the first player's stream") << Game::FirstPlayer << Naming::AtStart << 440.0 << game;
    QTest::newRow("the second player's stream") << Game::SecondPlayer << Naming::AtStart << 880.0 << game;
    QTest::newRow("the second player's, named later") << Game::SecondPlayer << Naming::Later << 880.0 << game;
    QTest::newRow("named and taken back") << Game::FirstPlayer << Naming::TakenBack << 0.0 << all;
    QTest::newRow("the game's stream ends") << Game::FirstPlayerEnds << Naming::AtStart << 880.0 << all;
    QTest::newRow("a process that plays nothing") << Game::NoStream << Naming::AtStart << 0.0 << all;
    QTest::newRow("all that plays") << Game::None << Naming::AtStart << 0.0 << all;
}

// Two programs play tones (440 and 880 Hz) to the default output, a null sink: the game's
// process's stream is heard alone; without one, or once it has ended, the output's monitor
// hears what plays.
void TestPipeWireSound::hearsTheGame()
{
    QFETCH(Game, game);
    QFETCH(Naming, naming);
    QFETCH(double, frequency);
    QFETCH(QString, heard);
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
        || !QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pipewire-0")))
        QSKIP("runs in tests/sound-session.sh, with a PipeWire of its own");
    QTemporaryDir folder;
    QProcess first, second;
    const QString firstTone = toneFile(folder, 440, game == Game::FirstPlayerEnds ? 3 : 20);
    const QString secondTone = toneFile(folder, 880);
    first.start(QStringLiteral("pw-play"), {firstTone});
    second.start(QStringLiteral("pw-play"), {secondTone});
    QVERIFY(first.waitForStarted() && second.waitForStarted());
    const long process = game == Game::FirstPlayer || game == Game::FirstPlayerEnds ? long(first.processId())
                         : game == Game::SecondPlayer ? long(second.processId())
                         : game == Game::NoStream     ? long(QCoreApplication::applicationPid())
                                                      : 0;
    kv::PipeWireSoundSource source(naming == Naming::AtStart ? process : 0);
    // The game's stream is taken once PipeWire has shown it: what comes before is the monitor's.
    (void)source.next(200ms);
    if (naming != Naming::AtStart) {
        QTRY_COMPARE_WITH_TIMEOUT(source.next(50ms).isEmpty(), false, 5000);
        source.follow(process);
    }
    if (naming == Naming::TakenBack || game == Game::FirstPlayerEnds)
        QTRY_COMPARE_WITH_TIMEOUT(source.heard(), QStringLiteral("звук игры"), 5000);
    if (naming == Naming::TakenBack)
        source.follow(0);
    QTRY_COMPARE_WITH_TIMEOUT(heardNow(source), heard, 5000);
    for (int i = 0; i < 20; ++i)
        (void)source.next(50ms);
    const ToneProbe::Sound sound = listen(source);
    first.kill();
    second.kill();
    first.waitForFinished();
    second.waitForFinished();
    QVERIFY2(sound.samples.size() >= std::size_t(ToneProbe::rate), QByteArray::number(qulonglong(sound.samples.size())));
    const double peak = ToneProbe::peakFrequency(sound, 0.2);
    if (frequency > 0)
        QCOMPARE(peak, frequency);
    else
        QVERIFY2(peak == 440 || peak == 880, QByteArray::number(peak));
}

// No PipeWire to reach: the source says why, which the replay line shows instead of the sound.
void TestPipeWireSound::withoutPipeWire()
{
    QTemporaryDir nowhere;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", nowhere.path().toLocal8Bit());
    kv::PipeWireSoundSource source;
    QString problem;
    try {
        (void)source.next(100ms);
    } catch (const kv::Failure &failure) {
        problem = failure.message();
    }
    qputenv("XDG_RUNTIME_DIR", saved);
    QVERIFY2(problem.startsWith(QStringLiteral("PipeWire не отдаёт звук (")), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestPipeWireSound)
#include "tst_pipewiresound.moc"
