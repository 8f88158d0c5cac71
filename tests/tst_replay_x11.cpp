#include "capture/X11Grabber.h"
#include "report/BugDraft.h"
#include "report/DraftFile.h"
#include "report/ListJournal.h"
#include "report/ReportFile.h"
#include "picture/ImagePicture.h"
#include "ui/Program.h"
#include "ui/ReplaySession.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "FrameCounter.h"
#include "ListFlow.h"
#include "X11Session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

// The replay clip on a real X server with a window manager (tests/x11-session.sh): a window that
// counts its frames at 30 a second has the focus, as a game would, and the clip key saves the
// last seconds into the bug. The clip is read back with FFmpeg's own tools.

namespace {

constexpr const char *childVariable = "KV_REPLAY_CHILD_FOLDER";
const QSize gameSize(640, 360);
constexpr double oneFrame = 1.0 / 30;

using X11Session::xdotool;

// FFmpeg's tools take long over a clip: their output whatever their ending, and how they ended.
QString run(const QString &program, const QStringList &arguments, int *status = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ended = process.waitForFinished(60000);
    if (status)
        *status = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The game: a window drawing its frame number, with the focus; or, given a colour, drawing that
// colour alone, as the screen shows a game in exclusive full screen.
class CountingWindow {
public:
    explicit CountingWindow(QSize size = gameSize, int fps = 30, const QString &colour = {})
    {
        QStringList arguments{QStringLiteral("--size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                              QStringLiteral("--fps"), QString::number(fps)};
        if (!colour.isEmpty())
            arguments << QStringLiteral("--colour") << colour;
        m_process.start(qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/tests/counting_window"), arguments);
        if (m_process.waitForStarted(10000)
            && QTest::qWaitFor([this] { return m_process.canReadLine(); }, 20000))
            m_id = m_process.readLine().trimmed().toUInt();
    }
    ~CountingWindow()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    std::uint32_t id() const { return m_id; }

    bool activate() const
    {
        const QString id = QString::number(m_id);
        return m_id != 0 && X11Session::activate(id);
    }

    // The number the window shows now.
    int shown() const
    {
        return FrameCounter::read(kv::X11Grabber::grabWindow(m_id, kv::X11Grabber::windowRect(m_id)));
    }

    // Resized as a tester or the game would; returns the size the window has then, which the
    // window manager may have made a little other than the one asked for.
    QSize resize(QSize size) const
    {
        const QString id = QString::number(m_id);
        xdotool({QStringLiteral("windowsize"), id, QString::number(size.width()), QString::number(size.height())});
        (void)QTest::qWaitFor([&] { return kv::X11Grabber::windowRect(m_id).size() == size; }, 5000);
        return kv::X11Grabber::windowRect(m_id).size();
    }

private:
    QProcess m_process;
    std::uint32_t m_id = 0;
};

void pressClipKey()
{
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+shift+c")});
}

// One counter for each decoded picture, in the order of the file. A non-empty problem means that
// decoding stopped early and the other fields may be incomplete.
struct DecodedClip {
    double seconds = 0;
    QSize size;
    QList<int> counters;
    QString problem;
};

// ffprobe's length and size, and every frame's number through ffmpeg's raw decoded pictures;
// a frame whose window had one of `windowSizes` is read where that size shows in the clip.
DecodedClip decode(const QString &file, const QList<QSize> &windowSizes = {})
{
    DecodedClip clip;
    int status = 0;
    const QString probe = run(QStringLiteral("ffprobe"),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                               QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                               QStringLiteral("stream=width,height,codec_name:format=duration"), QStringLiteral("-of"),
                               QStringLiteral("default=noprint_wrappers=1"), file},
                              &status);
    if (status != 0 || !probe.contains(QLatin1String("codec_name=h264"))) {
        clip.problem = QStringLiteral("ffprobe: ") + probe;
        return clip;
    }
    for (const QString &line : probe.split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(QLatin1String("width=")))
            clip.size.setWidth(value.toInt());
        else if (line.startsWith(QLatin1String("height=")))
            clip.size.setHeight(value.toInt());
        else if (line.startsWith(QLatin1String("duration=")))
            clip.seconds = value.toDouble();
    }
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                            QStringLiteral("-vsync"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                                            QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"),
                                            QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0 || !clip.size.isValid()) {
        clip.problem = QStringLiteral("ffmpeg: ") + QString::fromLocal8Bit(ffmpeg.readAllStandardError());
        return clip;
    }
    const QByteArray frames = ffmpeg.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(clip.size.width()) * clip.size.height() * 4;
    for (qsizetype at = 0; at + frameBytes <= frames.size(); at += frameBytes) {
        const QImage frame(reinterpret_cast<const uchar *>(frames.constData() + at), clip.size.width(),
                           clip.size.height(), QImage::Format_RGB32);
        int counter = FrameCounter::read(frame);
        for (qsizetype i = 0; counter < 0 && i < windowSizes.size(); ++i)
            counter = FrameCounter::readFitted(frame, windowSizes.at(i));
        clip.counters << counter;
    }
    return clip;
}

// The counters around the `i`th frame, for a failure's message.
QString around(const QList<int> &counters, qsizetype i)
{
    QStringList near;
    for (qsizetype j = std::max<qsizetype>(0, i - 5); j < std::min(counters.size(), i + 5); ++j)
        near << QString::number(counters[j]);
    return near.join(u' ');
}

// QDir::Hidden is not asked for, so names that begin with a dot are left out: the list holds what
// a user would see beside the report.
QStringList visibleClips(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.mp4"), QStringLiteral("*.MP4")}, QDir::Files);
}

// The program as a killed one runs: this test's own executable, which opens list 12 in the
// folder with a 5 s replay and takes its orders on standard input ("clip"); it says "recording"
// once frames are in its buffer and "saved" once a clip is the bug's.
int runChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDir::setCurrent(qEnvironmentVariable(childVariable));
    createWindows();
    // Has to be set before openList(), which starts the recording.
    TForm1::replayFromStart = std::chrono::seconds(5);
    Form2->show();
    openList(QDir::currentPath(), QStringLiteral("12"));
    Form1->draftInterval = std::chrono::milliseconds(50);
    // Standard output is a pipe here and would be buffered in blocks. The parent would then wait
    // for words still sitting in this process, and a kill would lose them.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    bool toldRecording = false;
    // The status changes again and again while recording, so the flag limits the word to the first
    // time.
    QObject::connect(Form1->replay(), &kv::ReplaySession::statusChanged, &app, [&] {
        if (!toldRecording && Form1->replay()->status().bufferedBytes > 0) {
            toldRecording = true;
            std::puts("recording");
        }
    });
    QSocketNotifier orders(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&orders, &QSocketNotifier::activated, &app, [&] {
        // One byte less than the buffer is read, so the text always ends in a zero.
        char line[64] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0) {
            // At the end of the input the descriptor stays readable, and the notifier would go on
            // firing without pause if it were left on.
            orders.setEnabled(false);
            return;
        }
        if (QByteArray(line).startsWith("clip")) {
            Form1->ClipClick();
            // Said once ClipClick() has returned; the clip itself is reported later, by the timer
            // below, which looks for it every 20 ms.
            std::puts("saving");
        }
    });
    QTimer saved;
    QObject::connect(&saved, &QTimer::timeout, &app, [&] {
        if (Form1->hasClip()) {
            saved.stop();
            std::puts("saved");
        }
    });
    saved.start(20);
    std::puts("started");
    return app.exec();
}

} // namespace

class TestReplayX11 : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_startDir;

    static bool toolsMissing()
    {
        return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
               || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The tests grab X windows and send X key presses, so another platform plugin could not
        // give a meaningful result.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_dir.isValid());
        m_startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        createWindows();
        Form2->move(900, 500);
        Form2->show();
    }

    void cleanup()
    {
        Form1->hide();
        // This value is static and would outlive the test: clipCommand() expects that opening its
        // list starts no recording.
        TForm1::replayFromStart = std::chrono::seconds(0);
    }

    void cleanupTestCase()
    {
        destroyWindows();
        QDir::setCurrent(m_startDir);
    }

    // 14 s of play with a 10 s buffer: the clip lasts 10 s within one frame, every frame of them
    // in order, up to the one on screen at the key, at the window's size; the bug without a
    // still takes the clip's last picture, and the page shows both.
    void clipKeySavesTheLastSeconds()
    {
        if (toolsMissing())
            QSKIP("ffmpeg is not installed");
        TForm1::replayFromStart = std::chrono::seconds(10);
        openList(QDir::currentPath(), QStringLiteral("12"));
        QVERIFY(Form1->replay()->recording());
        CountingWindow game;
        QVERIFY(game.activate());
        QTest::qWait(14000);
        const qint64 dropped = Form1->replay()->status().droppedFrames;
        // The key is handled once this test's event loop runs again, just after the reading.
        pressClipKey();
        const int atKey = game.shown();
        QVERIFY(atKey > 0);
        QTRY_VERIFY_WITH_TIMEOUT(Form1->hasClip(), 30000);
        QVERIFY(visibleClips(m_dir.path()).isEmpty());
        QVERIFY(Form1->pastedScreenshot());
        QCOMPARE(Form1->pastedScreenshot()->image().size(), gameSize);
        QVERIFY(Form1->replayStatus->toolTip().contains(QStringLiteral("клип в баге")));

        Form1->Button2->click();
        QCOMPARE(visibleClips(m_dir.path()), QStringList{QStringLiteral("12-1.mp4")});
        QFile page(QStringLiteral("index.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY(page.readAll().contains("<img src=\"12-1.png\"><video style=\"display: block; width: 100%;\" controls "
                                        "preload=\"metadata\" src=\"12-1.mp4\" poster=\"12-1.png\"></video></div></td>\r\n"));

        const DecodedClip clip = decode(QStringLiteral("12-1.mp4"));
        QVERIFY2(clip.problem.isEmpty(), qPrintable(clip.problem));
        QCOMPARE(clip.size, gameSize);
        QVERIFY2(qAbs(clip.seconds - 10) <= oneFrame, qPrintable(QString::number(clip.seconds)));
        QVERIFY(!clip.counters.isEmpty());
        for (qsizetype i = 1; i < clip.counters.size(); ++i)
            QVERIFY2(clip.counters[i] == clip.counters[i - 1] + 1,
                     qPrintable(QStringLiteral("frame %1 of %2: %3 (%4 dropped by the recorder)")
                                    .arg(i)
                                    .arg(clip.counters.size())
                                    .arg(around(clip.counters, i))
                                    .arg(dropped)));
        QVERIFY2(qAbs(clip.counters.last() - atKey) <= 1,
                 qPrintable(QStringLiteral("last %1, at the key %2").arg(clip.counters.last()).arg(atKey)));
        QVERIFY(!Form1->hasClip());
    }

    void everySecondStays_data()
    {
        QTest::addColumn<bool>("resizes");
        QTest::addColumn<int>("longestGap");
        QTest::addColumn<int>("oddFrames");

        // The moment on the other window shows the game's last picture before it: one frame
        // that stands for the hop and the reading of the focus after it. Until the focus is
        // read, a picture of the game's window may show the other one over it.
        QTest::newRow("0.3 s on another window") << false << 30 << 1;
        // A window just resized is read before the game has drawn into its new size: a picture
        // of the old one in a corner, at each change.
        QTest::newRow("two resizes") << true << 4 << 2;
    }

    // An 8 s buffer through a glance at another window, or through two changes of the window's
    // size: the clip still lasts 8 s within one frame, at the first size, and its frames carry
    // the game's numbers of the last 8 s, in order, up to the one on screen at the key.
    void everySecondStays()
    {
        QFETCH(bool, resizes);
        QFETCH(int, longestGap);
        QFETCH(int, oddFrames);
        if (toolsMissing())
            QSKIP("ffmpeg is not installed");
        // The other window is there before the recording, and the game has the focus when it
        // starts, as the game is the first window the recording sees with the focus.
        std::optional<CountingWindow> chat;
        if (!resizes)
            chat.emplace(QSize(300, 200), 0);
        CountingWindow game;
        QVERIFY(game.activate());
        TForm1::replayFromStart = std::chrono::seconds(8);
        openList(QDir::currentPath(), QStringLiteral("14"));
        QVERIFY(Form1->replay()->recording());
        QVERIFY(game.activate());
        QList<QSize> sizes{gameSize};
        if (resizes) {
            QTest::qWait(3000);
            sizes << game.resize(QSize(960, 540));
            QTest::qWait(3000);
            sizes << game.resize(QSize(480, 400));
            QTest::qWait(3500);
        } else {
            QTest::qWait(4500);
            QVERIFY(chat->activate());
            QTest::qWait(300);
            QVERIFY(game.activate());
            QTest::qWait(4500);
        }
        pressClipKey();
        const int atKey = game.shown();
        QTRY_VERIFY_WITH_TIMEOUT(Form1->hasClip(), 30000);
        Form1->Button2->click();
        const QString name = QStringLiteral("14-1.mp4");
        QVERIFY(QFile::exists(name));

        const DecodedClip clip = decode(name, sizes);
        QFile::remove(name);
        QVERIFY2(clip.problem.isEmpty(), qPrintable(clip.problem));
        QCOMPARE(clip.size, gameSize);
        QVERIFY2(qAbs(clip.seconds - 8) <= oneFrame, qPrintable(QString::number(clip.seconds)));
        QVERIFY(!clip.counters.isEmpty());
        int gaps = 0;
        int odd = 0;
        int previous = -1;
        for (qsizetype i = 0; i < clip.counters.size(); ++i) {
            const int step = clip.counters[i] - previous;
            if (previous >= 0 && (step < 1 || step > longestGap)) {
                ++odd;
                QVERIFY2(odd <= oddFrames, qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(around(clip.counters, i))));
                continue;
            }
            gaps += previous >= 0 && step > 1;
            previous = clip.counters[i];
        }
        QVERIFY2(clip.counters.constFirst() >= 0 && clip.counters.constLast() >= 0, qPrintable(around(clip.counters, 0)));
        QVERIFY2(resizes || gaps <= 1, qPrintable(QStringLiteral("%1 gaps for one hop").arg(gaps)));
        QVERIFY2(qAbs(clip.counters.last() - atKey) <= 1,
                 qPrintable(QStringLiteral("last %1, at the key %2").arg(clip.counters.last()).arg(atKey)));
        // The game drew 30 a second all along, seen or not: 8 s before the key it showed this.
        QVERIFY2(qAbs(clip.counters.first() - (atKey - 8 * 30)) <= 3,
                 qPrintable(QStringLiteral("first %1, at the key %2").arg(clip.counters.first()).arg(atKey)));
    }

    // `kvetchpad --clip` does what the key does, and says so; with no recording it fails with
    // the reason, and the bug keeps what it had.
    void clipCommand()
    {
        const QString program = qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/app/kvetchpad");
        openList(QDir::currentPath(), QStringLiteral("13"));
        QVERIFY(!Form1->replay()->recording());
        QProcess command;
        command.start(program, {QStringLiteral("--clip")});
        // Waits with the event loop running, because the windows the command is meant for live in
        // this process. A blocking waitForFinished() would keep them from acting on it.
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 20000);
        QCOMPARE(command.exitCode(), 1);
        QVERIFY2(command.readAllStandardError().contains("Ctrl+R"), "the failure does not say how to record");
        QVERIFY(!Form1->hasClip());

        CountingWindow game;
        // The same call switches the recording on here and off further down.
        Form1->ReplayClick();
        QVERIFY(Form1->replay()->recording());
        QVERIFY(game.activate());
        // The command needs something to save, so it waits until two seconds are in the buffer.
        QTRY_VERIFY_WITH_TIMEOUT(Form1->replay()->status().buffered >= std::chrono::seconds(2), 20000);
        command.start(program, {QStringLiteral("--clip")});
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 30000);
        QCOMPARE(command.exitCode(), 0);
        // Checked without a further wait: an exit code of 0 has to mean that the bug already holds
        // the clip.
        QVERIFY(Form1->hasClip());
        Form1->ReplayClick();
        QVERIFY(!Form1->replay()->recording());
        // Ending the recording must not take away the clip already made.
        QVERIFY(Form1->hasClip());
    }

    // The game goes black for longer than the buffer holds: neither the clip key nor
    // `kvetchpad --clip` saves that, the replay line says why and what to do, and the bug keeps
    // the clip it had.
    void blankClipIsRefused()
    {
        const QString program = qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/app/kvetchpad");
        TForm1::replayFromStart = std::chrono::seconds(2);
        openList(QDir::currentPath(), QStringLiteral("15"));
        QVERIFY(Form1->replay()->recording());
        CountingWindow game;
        QVERIFY(game.activate());
        QTRY_VERIFY_WITH_TIMEOUT(Form1->replay()->status().buffered >= std::chrono::seconds(2), 20000);
        pressClipKey();
        QTRY_VERIFY_WITH_TIMEOUT(Form1->hasClip(), 30000);
        const QString staged = QDir::current().filePath(QFile::decodeName(kv::DraftFile::clipNameFor("index.html")));
        const QByteArray had = kv::BugDraft::checksumOfFile(staged);
        QVERIFY(!had.isEmpty());
        const auto screenshot = Form1->pastedScreenshot();
        QVERIFY(screenshot);

        // The recording takes to the new window once it has kept the focus for 3 s; then the
        // buffer fills with its pictures.
        CountingWindow black(gameSize, 30, QStringLiteral("black"));
        QVERIFY(black.activate());
        QTest::qWait(6500);
        const QString refusal = QStringLiteral("Клип не сохранён: все его кадры одного цвета. Так бывает, когда игра в "
                                               "исключительном полноэкранном режиме. Переключите игру в оконный режим "
                                               "или окно без рамки и нажмите клавишу клипа снова.");
        pressClipKey();
        QTRY_VERIFY2_WITH_TIMEOUT(Form1->replayStatus->toolTip().startsWith(refusal),
                                  qPrintable(Form1->replayStatus->toolTip()), 10000);
        QVERIFY(Form1->replayStatus->text().startsWith(QStringLiteral("Клип не сохранён: все его кадры")));

        QProcess command;
        command.start(program, {QStringLiteral("--clip")});
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 30000);
        QCOMPARE(command.exitCode(), 1);
        const QString complaint = QString::fromLocal8Bit(command.readAllStandardError());
        QVERIFY2(complaint.contains(refusal), qPrintable(complaint));

        QVERIFY(Form1->hasClip());
        QCOMPARE(kv::BugDraft::checksumOfFile(staged), had);
        QCOMPARE(Form1->pastedScreenshot(), screenshot);
        QVERIFY(Form1->replay()->recording());
    }

    void killed_data()
    {
        QTest::addColumn<QString>("moment");
        // The second column is also the word the test waits for from the child before it kills it.
        QTest::newRow("while recording") << QStringLiteral("recording");
        QTest::newRow("while saving") << QStringLiteral("saving");
        QTest::newRow("once saved") << QStringLiteral("saved");
    }

    // A kill at any moment leaves no clip, whole or partial, beside the report; once the clip
    // is saved, the bug's draft names it and the list continued here puts it in the page.
    void killed()
    {
        QFETCH(QString, moment);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), folder.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        // Lines before the wanted word are read and thrown away, so the words have to be awaited
        // in the order in which the child says them. Waiting for "saved" skips "saving", but
        // "saving" could not be found afterwards.
        const auto waitFor = [&](const QByteArray &word) {
            return QTest::qWaitFor([&] {
                while (child.canReadLine())
                    if (child.readLine().trimmed() == word)
                        return true;
                return false;
            }, 30000);
        };
        QVERIFY(waitFor("started"));
        CountingWindow game;
        QVERIFY(game.activate());
        QVERIFY(waitFor("recording"));
        // Lets some more frames gather, so that a clip ordered next has content.
        QTest::qWait(1500);
        if (moment != QLatin1String("recording")) {
            child.write("clip\n");
            QVERIFY(waitFor(moment.toLatin1()));
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        // Checked for all three moments, the saved one included, since the clip is then still
        // staged for a bug that has not been saved.
        QCOMPARE(visibleClips(folder.path()), QStringList());

        if (moment != QLatin1String("saved"))
            return;
        // DraftFile::read() is given a descriptor of the folder and the report's name within it,
        // so the folder itself is opened.
        const int fd = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY);
        const std::optional<kv::BugDraft> draft = kv::DraftFile::read(fd, "index.html");
        ::close(fd);
        QVERIFY(draft);
        QVERIFY(!draft->clipChecksum.isEmpty());
        const QString staged = QDir(folder.path()).filePath(QFile::decodeName(kv::DraftFile::clipNameFor("index.html")));
        // Equal checksums show that the staged file is complete, not merely present.
        QCOMPARE(kv::BugDraft::checksumOfFile(staged), draft->clipChecksum);

        // No bug was saved before the kill: the list goes on at its first bug.
        const kv::ReportFile report(QDir(folder.path()).filePath(QStringLiteral("index.html")));
        Form1->continueList(report, QStringLiteral("12"), kv::ListState{});
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QVERIFY(Form1->hasClip());
        Form1->Button2->click();
        QCOMPARE(visibleClips(folder.path()), QStringList{QStringLiteral("12-1.mp4")});
        // The same checksum again, now on the file the page uses: saving the bug must carry the
        // clip over unchanged.
        QCOMPARE(kv::BugDraft::checksumOfFile(QDir(folder.path()).filePath(QStringLiteral("12-1.mp4"))), draft->clipChecksum);
    }
};

int main(int argc, char **argv)
{
    // Decided before QtTest is involved. killed() starts this same executable with the variable
    // set, and without this branch the child would run the tests too.
    if (qEnvironmentVariableIsSet(childVariable))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestReplayX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replay_x11.moc"
