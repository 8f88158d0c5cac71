// The replay's sound through the program as a tester runs it: kvetchpad --replay on an X server
// of its own (tests/x11-session.sh) with a PipeWire of its own whose default output is a null
// sink (tests/sound-session.sh). The game is the counting window, which plays its tone from its
// own process; another program plays a tone of its own all along, which only the default
// output's monitor hears. The clip key saves the clip into the bug, Next puts it beside the
// page, and FFmpeg's tools read it back.

#include "report/BugDraft.h"
#include "report/DraftFile.h"

#include "ClipProbe.h"
#include "FrameCounter.h"
#include "Tester.h"
#include "ToneProbe.h"
#include "X11Session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int gameFrequency = 440;
constexpr int otherFrequency = 880;
// The picture of this number is drawn with the game's first sound: 5 s into the game or later
// (a loaded machine draws fewer pictures a second), after the recording follows its window,
// which it does once the window has held the focus for 3 s.
constexpr int toneAt = 150;
constexpr double inStep = 0.040;

// The other program's tone, long enough for a case, as a stereo WAV file.
QString toneFile(const QTemporaryDir &folder, int frequency)
{
    const QString path = folder.filePath(QStringLiteral("%1.wav").arg(frequency));
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=120,volume=4").arg(frequency),
                       QStringLiteral("-ac"), QStringLiteral("2"), path});
    return path;
}

// The clip's checksum once the program has saved the clip into the bug's draft.
bool clipInDraft(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const std::optional<kv::BugDraft> draft = kv::DraftFile::read(fd, "index.html");
    ::close(fd);
    return draft && !draft->clipChecksum.isEmpty();
}

// The replay line of the bug entry window (its place in the window's design) as Tesseract reads
// it, enlarged as a reader leans closer.
QString replayLine(const QImage &bugWindow, const QTemporaryDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("line.png"));
    bugWindow.copy(QRect(4, 12, 232, 20))
        .scaled(232 * 4, 20 * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(path);
    QProcess tesseract;
    tesseract.start(QStringLiteral("tesseract"), {path, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("rus"),
                                                  QStringLiteral("--psm"), QStringLiteral("7")});
    tesseract.waitForFinished(60000);
    return QString::fromUtf8(tesseract.readAllStandardOutput()).simplified();
}

// The game: the counting window, with the focus.
class Game {
public:
    explicit Game(int tone)
    {
        QStringList arguments{QStringLiteral("--size"), QStringLiteral("640x360"), QStringLiteral("--fps"), QStringLiteral("30")};
        if (tone > 0)
            arguments << QStringLiteral("--tone") << QString::number(tone) << QStringLiteral("--tone-at")
                      << QString::number(toneAt);
        m_process.start(qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/tests/counting_window"), arguments);
        if (m_process.waitForStarted(10000) && QTest::qWaitFor([this] { return m_process.canReadLine(); }, 20000))
            m_id = QString::fromLatin1(m_process.readLine().trimmed());
    }
    ~Game()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    QString id() const { return m_id; }
    QString problem() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QString m_id;
};

} // namespace

class TestReplaySoundX11 : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_otherTone;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
            || !QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pipewire-0")))
            QSKIP("runs in tests/x11-session.sh and tests/sound-session.sh, with an X server and a PipeWire of its own");
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("runs in tests/x11-session.sh, on an X server of its own");
        for (const char *tool : {"ffmpeg", "ffprobe", "pw-play", "xdotool", "import", "tesseract"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        QVERIFY(m_work.isValid());
        m_otherTone = toneFile(m_work, otherFrequency);
        QVERIFY(QFile::exists(m_otherTone));
    }

    void gameSound_data()
    {
        QTest::addColumn<int>("gameTone"); // 0: the game plays nothing
        QTest::addColumn<int>("heardFrequency");
        QTest::addColumn<QString>("line");

        QTest::newRow("the game's own stream") << gameFrequency << gameFrequency << QStringLiteral("звук игры");
        QTest::newRow("a game that plays nothing") << 0 << otherFrequency << QStringLiteral("звук: весь вывод");
    }

    // With `--replay=8` and the default sound, the clip of the game has an audio stream; the
    // game's own tone is heard alone, starting within 40 ms of the picture drawn with it. A game
    // that plays nothing leaves the monitor, which hears the other program, and the replay line
    // says so.
    void gameSound()
    {
        QFETCH(int, gameTone);
        QFETCH(int, heardFrequency);
        QFETCH(QString, line);
        const QString folder = m_work.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(QDir().mkpath(folder));

        QProcess other;
        other.start(QStringLiteral("pw-play"), {m_otherTone});
        QVERIFY(other.waitForStarted());
        ProgramUnderTest program(qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/app/kvetchpad"), nullptr);
        program.start(folder, {QStringLiteral("--replay=8")});
        const DesktopDriver desktop(QStringLiteral(KV_TYPEKEYS));
        Tester tester(desktop, program, folder);
        try {
            tester.fillStartWindow({QStringLiteral("12"), QStringLiteral("Game"), QStringLiteral("Tester"),
                                    QStringLiteral("4 January 2027")});
            tester.create();
        } catch (const DriverFailure &failure) {
            QFAIL(failure.what());
        }

        Game game(gameTone);
        QVERIFY2(!game.id().isEmpty(), qPrintable(game.problem()));
        QVERIFY(X11Session::activate(game.id()));
        QTest::qWait(9000);
        X11Session::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+shift+c")});
        QTRY_VERIFY_WITH_TIMEOUT(clipInDraft(folder), 30000);
        QString shownLine;
        try {
            desktop.activate(tester.bugWindowShown());
            shownLine = replayLine(desktop.shot(tester.bugWindowShown()), m_work);
            tester.next();
        } catch (const DriverFailure &failure) {
            QFAIL(failure.what());
        }
        QVERIFY2(shownLine.contains(line), qPrintable(QStringLiteral("the replay line reads \"%1\"").arg(shownLine)));
        other.kill();
        other.waitForFinished();
        const QString clip = QDir(folder).filePath(QStringLiteral("12-1.mp4"));
        QVERIFY(QFile::exists(clip));

        const ToneProbe::Sound sound = ToneProbe::read(clip);
        QVERIFY2(sound.present, "the clip has no AAC sound");
        if (gameTone == 0) {
            const double middle = sound.startSeconds + double(sound.samples.size()) / ToneProbe::rate / 2;
            QCOMPARE(ToneProbe::peakFrequency(sound, middle), double(heardFrequency));
            return;
        }
        const ClipProbe::Pictures pictures = ClipProbe::probe(clip);
        const QList<double> times = ClipProbe::pictureTimes(clip);
        QCOMPARE(times.size(), pictures.frames.size());
        qsizetype cued = -1;
        for (qsizetype i = 0; i < pictures.frames.size() && cued < 0; ++i)
            if (FrameCounter::read(pictures.frames[i]) >= toneAt)
                cued = i;
        QVERIFY2(cued > 0, "the clip has no picture before the game's tone");
        const double onset = ToneProbe::onsetSeconds(sound);
        QVERIFY2(onset >= 0, "the clip's sound stays silent");
        QVERIFY2(std::abs(onset - times[cued]) <= inStep,
                 qPrintable(QStringLiteral("the tone starts at %1 s, its picture (%2) is shown at %3 s")
                                .arg(onset)
                                .arg(FrameCounter::read(pictures.frames[cued]))
                                .arg(times[cued])));
        QCOMPARE(ToneProbe::peakFrequency(sound, onset + 0.05), double(heardFrequency));
        qInfo("the tone starts %.1f ms after its picture", (onset - times[cued]) * 1000);
    }
};

QTEST_GUILESS_MAIN(TestReplaySoundX11)
#include "tst_replaysound_x11.moc"
