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

} // namespace

class TestPipeWireSound : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hearsWhatIsPlayed();
    void withoutPipeWire();
};

// A program plays a 440 Hz tone to the default output (a null sink): the monitor hears it, and
// says so on the replay line.
void TestPipeWireSound::hearsWhatIsPlayed()
{
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pipewire-0")))
        QSKIP("runs in tests/sound-session.sh, with a PipeWire of its own");
    QTemporaryDir folder;
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=20,volume=4"),
                                QStringLiteral("-ac"), QStringLiteral("2"), tone}),
             0);
    kv::PipeWireSoundSource source;
    QCOMPARE(source.heard(), QStringLiteral("звук: весь вывод"));
    QProcess player;
    player.start(QStringLiteral("pw-play"), {tone});
    QVERIFY(player.waitForStarted());
    const ToneProbe::Sound sound = listen(source);
    player.kill();
    player.waitForFinished();
    QVERIFY2(sound.samples.size() >= std::size_t(ToneProbe::rate), QByteArray::number(qulonglong(sound.samples.size())));
    QCOMPARE(ToneProbe::peakFrequency(sound, 0.2), 440.0);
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
