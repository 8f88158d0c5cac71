// The Windows program through its real windows under wine, typed into as a tester types:
// Cyrillic through the keyboard, pictures through the picture dialog, a kill and a continued
// list, the metafile preview, the hand-off to a real Redmine and the replay clip. Where the Linux program
// does the same, it is given the same keys in the same run and the pages must be the same
// bytes: the dates are typed, so nothing on the page depends on the platform.
//
// KV_WINDOWS_PROGRAM names the unpacked program folder (kvetchpad.exe and its DLLs); DISPLAY
// an X server started with -noreset under a window manager (scripts/test-windows gives both).
// A folder holding a native kvetchpad instead runs that, to check the tests themselves.

#include "report/Cp1251.h"
#include "report/ReportBlocks.h"

#include "ClipProbe.h"
#include "DesktopDriver.h"
#include "FrameCounter.h"
#include "ProgramUnderTest.h"
#include "RedmineServer.h"
#include "Tester.h"
#include "WinePrefix.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The screenshot the lists pick: flat colours, so that its PNG is small and any change to its
// bytes on the way shows.
void writePicture(const QString &path)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QPainter painter(&image);
    painter.fillRect(100, 80, 120, 80, QColor(230, 200, 40));
    painter.end();
    QVERIFY(image.save(path));
}

// The draft holds its text as UTF-16LE; once it holds `text` the program has kept the bug.
bool waitForDraft(const QString &folder, const QString &text)
{
    const QByteArray wanted(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const QString draft = QDir(folder).filePath(QStringLiteral(".~kvetchpad-draft.index.html"));
    return QTest::qWaitFor([&] { return fileBytes(draft).contains(wanted); }, 15000);
}

// The share of a picture's pixels that differ from its commonest colour, and how many colours
// it has: a blank preview is one colour, or a frame around one.
struct PictureContents {
    double drawnShare = 0;
    int colours = 0;
};

PictureContents contentsOf(const QImage &picture)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y) & 0xffffff];
    }
    int commonest = 0;
    for (const int count : std::as_const(counts))
        commonest = std::max(commonest, count);
    const double all = double(picture.width()) * picture.height();
    return {all > 0 ? (all - commonest) / all : 0, int(counts.size())};
}

bool isDrawn(const PictureContents &contents)
{
    return contents.drawnShare > 0.02 && contents.colours >= 3;
}

// The game of the capture cases: the counting window under wine, in the screen's top left corner
// where it leaves the bug entry window uncovered, drawing only when it is exposed, so that its
// picture holds still between the capture and the look at it.
class WineGame {
public:
    // `more`: options of the counting window beside its size and rate.
    WineGame(const WinePrefix &wine, const QString &programFolder, const QString &folder, const QStringList &more = {})
    {
        // Qt finds its platform plug-in beside the program, and the DLLs through WINEPATH.
        QDir().mkpath(folder + QStringLiteral("/platforms"));
        const QString exe = folder + QStringLiteral("/counting_window.exe");
        QFile::remove(exe);
        QFile::copy(qEnvironmentVariable("KV_COUNTING_WINDOW"), exe);
        QFile::copy(programFolder + QStringLiteral("/platforms/qwindows.dll"), folder + QStringLiteral("/platforms/qwindows.dll"));
        QProcessEnvironment environment = wine.environment();
        environment.insert(QStringLiteral("WINEPATH"), programFolder);
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("wine"),
                        QStringList{exe, QStringLiteral("--size"), QStringLiteral("320x240"), QStringLiteral("--fps"), QStringLiteral("0")}
                            + more);
    }
    ~WineGame()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }

    DesktopWindow shown(const DesktopDriver &desktop)
    {
        const DesktopWindow window = desktop.waitForWindow(
            [](const DesktopWindow &w) { return w.title == QLatin1String("counting window") && w.size == QSize(320, 240); },
            QStringLiteral("the counting window"), [this] { return m_process.state() == QProcess::NotRunning ? QStringLiteral("the counting window ended") : QString(); });
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), window.id, QStringLiteral("0"), QStringLiteral("0")});
        return window;
    }

private:
    QProcess m_process;
};

// How many pixels of two pictures of one size differ in colour.
qsizetype differingPixels(const QImage &a, const QImage &b)
{
    qsizetype differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += ((a.pixel(x, y) ^ b.pixel(x, y)) & 0xffffff) != 0;
    return differing;
}

// The bug entry window's picture area, inside its panel.
const QRect pictureArea(16, 72, 256, 240);

constexpr double oneFrame = 1.0 / 30;
const QSize gameSize(640, 360);

// Why a clip's pictures are not the `seconds` before a moment when the window showed a counter
// from `lowest` to `highest`: its length off by more than a frame, a counter out of order, or its
// last picture not one on screen then. Empty when they are.
QString clipProblem(const QString &path, double seconds, int lowest, int highest)
{
    const ClipProbe::Pictures clip = ClipProbe::probe(path);
    if (clip.frames.isEmpty())
        return QStringLiteral("the clip %1 has no pictures ffmpeg reads").arg(path);
    if (clip.size != gameSize)
        return QStringLiteral("the clip is %1x%2").arg(clip.size.width()).arg(clip.size.height());
    if (qAbs(clip.seconds - seconds) > oneFrame)
        return QStringLiteral("the clip lasts %1 s").arg(clip.seconds);
    QList<int> counters;
    for (const QImage &frame : clip.frames)
        counters << FrameCounter::read(frame);
    for (qsizetype i = 1; i < counters.size(); ++i) {
        if (counters[i] != counters[i - 1] + 1) {
            QStringList near;
            for (qsizetype j = std::max<qsizetype>(0, i - 5); j < std::min(counters.size(), i + 5); ++j)
                near << QString::number(counters[j]);
            return QStringLiteral("picture %1 of %2: %3").arg(i).arg(counters.size()).arg(near.join(u' '));
        }
    }
    if (counters.last() < lowest - 1 || counters.last() > highest + 1)
        return QStringLiteral("the last counter is %1, the window showed %2 to %3").arg(counters.last()).arg(lowest).arg(highest);
    return {};
}

} // namespace

class TestWindowsE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<DesktopDriver> m_desktop;
    std::unique_ptr<WinePrefix> m_wine;
    std::unique_ptr<ProgramUnderTest> m_windows;
    std::unique_ptr<ProgramUnderTest> m_linux;
    QTemporaryDir m_work;
    // A failed case's folders, pages and screen are kept for a look afterwards.
    bool m_keep = false;

    [[nodiscard]] QString failedWith(const DriverFailure &failure, const QString &name)
    {
        m_keep = true;
        const QString screen = m_work.filePath(name + QStringLiteral("-failed.png"));
        m_desktop->keepScreen(screen);
        return QString::fromStdString(failure.what()) + QStringLiteral("; the screen is kept in ") + screen;
    }

    // The counting window and the recorder of the Windows build's tests, under wine with the
    // SDK's DLLs and Qt plug-ins, as scripts/wine-test-program runs them.
    std::unique_ptr<QProcess> windowsTool(const QString &name, const QStringList &arguments, const QString &platform)
    {
        QProcessEnvironment environment = m_wine->environment();
        const QString sdk = qEnvironmentVariable("KV_SDK");
        QProcess compiler;
        compiler.start(QStringLiteral("x86_64-w64-mingw32-g++-posix"), {QStringLiteral("-print-libgcc-file-name")});
        compiler.waitForFinished(30000);
        const QString runtime = QFileInfo(QString::fromLocal8Bit(compiler.readAllStandardOutput()).trimmed()).path();
        environment.insert(QStringLiteral("WINEPATH"), QStringList{sdk + QStringLiteral("/qt6/bin"), sdk + QStringLiteral("/deps/bin"),
                                                                    QStringLiteral("/usr/x86_64-w64-mingw32/lib"), runtime}
                                                           .join(u';'));
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), sdk + QStringLiteral("/qt6/plugins"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral("wine"),
                       QStringList{QDir(qEnvironmentVariable("KV_WINDOWS_TESTS")).filePath(name)} + arguments);
        return process;
    }

    // The counting window, 30 pictures a second; its HWND once it is on the screen, else 0.
    std::unique_ptr<QProcess> countingWindow(quint64 &window)
    {
        auto game = windowsTool(QStringLiteral("counting_window.exe"),
                                {QStringLiteral("--size"), QStringLiteral("%1x%2").arg(gameSize.width()).arg(gameSize.height())},
                                QStringLiteral("windows"));
        window = QTest::qWaitFor([&] { return game->canReadLine(); }, 30000) ? game->readLine().trimmed().toULongLong() : 0;
        return game;
    }

    // Why the Windows test programs cannot run here, or empty.
    QString noWindowsTools() const
    {
        if (!m_wine)
            return QStringLiteral("the Windows program is not run under wine here");
        if (!QFileInfo::exists(QDir(qEnvironmentVariable("KV_WINDOWS_TESTS")).filePath(QStringLiteral("replay_recording.exe")))
            || !QFileInfo::exists(qEnvironmentVariable("KV_SDK") + QStringLiteral("/qt6/bin/Qt6Core.dll")))
            return QStringLiteral("KV_WINDOWS_TESTS and KV_SDK name no Windows build's test programs "
                                  "(build/windows/tree/tests) and its SDK: scripts/test-windows gives them");
        if (ClipProbe::tool(QStringLiteral("ffprobe")).isEmpty() || ClipProbe::tool(QStringLiteral("ffmpeg")).isEmpty())
            return QStringLiteral("ffmpeg is not installed");
        return {};
    }

    QString folder(const QString &name)
    {
        const QString path = m_work.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // The same steps on both programs, each on a report folder of its own; `steps` gets the
    // tester at the program and its folder.
    void onBoth(const QString &name, const std::function<void(Tester &, ProgramUnderTest &, const QString &)> &steps,
                QByteArray &windowsPage, QByteArray &linuxPage)
    {
        for (ProgramUnderTest *program : {m_windows.get(), m_linux.get()}) {
            const QString reportFolder = folder(name + (program == m_windows.get() ? QStringLiteral("-windows") : QStringLiteral("-linux")));
            Tester tester(*m_desktop, *program, reportFolder);
            try {
                steps(tester, *program, reportFolder);
            } catch (const DriverFailure &failure) {
                const QString why = failedWith(failure, name);
                program->kill();
                QFAIL(qPrintable(why));
            }
            (program == m_windows.get() ? windowsPage : linuxPage) = fileBytes(tester.report());
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString programFolder = qEnvironmentVariable("KV_WINDOWS_PROGRAM");
        if (programFolder.isEmpty())
            QSKIP("KV_WINDOWS_PROGRAM names no Windows program folder: scripts/test-windows runs these tests "
                  "with the unpacked build/windows/Kvetchpad-<version>-win64 under wine");
        if (qEnvironmentVariable("DISPLAY").isEmpty())
            QSKIP("no X display: scripts/test-windows runs these tests on an Xvfb with openbox");
        for (const char *tool : {"xdotool", "import", "setxkbmap"})
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);
        QVERIFY(m_work.isValid());

        const QString exe = QDir(programFolder).filePath(QStringLiteral("kvetchpad.exe"));
        if (QFileInfo::exists(exe)) {
            QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty(), "wine is not installed");
            m_wine = std::make_unique<WinePrefix>();
            const QString problem = m_wine->start();
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            m_windows = std::make_unique<ProgramUnderTest>(exe, m_wine.get());
        } else {
            const QString native = QDir(programFolder).filePath(QStringLiteral("kvetchpad"));
            QVERIFY2(QFileInfo(native).isExecutable(), qPrintable(programFolder + QStringLiteral(" holds no kvetchpad.exe")));
            m_windows = std::make_unique<ProgramUnderTest>(native, nullptr);
        }
        const QString linux = qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/app/kvetchpad");
        QVERIFY2(QFileInfo(linux).isExecutable(), qPrintable(linux + QStringLiteral(" is not built")));
        m_linux = std::make_unique<ProgramUnderTest>(linux, nullptr);

        m_desktop = std::make_unique<DesktopDriver>(QStringLiteral(KV_TYPEKEYS));
        m_desktop->useLatinKeymap();
        writePicture(folder(QStringLiteral("shots")) + QStringLiteral("/скриншот 1.png"));
    }

    void cleanup()
    {
        m_keep = m_keep || QTest::currentTestFailed();
    }

    void cleanupTestCase()
    {
        if (m_keep) {
            m_work.setAutoRemove(false);
            qInfo("the cases' folders, pages and pictures are kept in %s", qPrintable(m_work.path()));
        }
        m_windows.reset();
        m_linux.reset();
        m_wine.reset();
    }

    // A whole list: the start window's fields, three bugs of different severities with
    // Russian descriptions, one of them with a picture picked in the dialog by a Cyrillic name.
    void wholeListAsOnLinux()
    {
        const QStringList fields{QStringLiteral("12"), QStringLiteral("Жуки в лесу"), QStringLiteral("Иван Петров"),
                                 QStringLiteral("15 декабря 2026")};
        const QString picture = m_work.filePath(QStringLiteral("shots/скриншот 1.png"));
        const QList<TypedBug> bugs{
            {QStringLiteral("Игра вылетает при входе во второй уровень.\nПосле загрузки: экран чёрный, звук есть."), 4, picture},
            {QStringLiteral("Зависание после сохранения, №2 - Щит и Ёлка!"), 3, {}},
            {QStringLiteral("Опечатка в меню: Настроки вместо Настройки; \"Выход\" не виден"), 0, {}},
        };
        QByteArray windowsPage, linuxPage;
        onBoth(QStringLiteral("whole"),
               [&](Tester &tester, ProgramUnderTest &program, const QString &reportFolder) {
                   program.start(reportFolder);
                   tester.startWindow();
                   qInfo("%s: the start window after %lld ms", qPrintable(program.name()), program.msSinceStart());
                   tester.typeList(fields, bugs);
               },
               windowsPage, linuxPage);
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(linuxPage.startsWith(kv::ReportBlocks::header({fields[0], fields[1], fields[2], fields[3]})),
                 "the Linux program's page does not begin with the fields as typed");
        QVERIFY(linuxPage.contains(kv::toCp1251(QStringLiteral("Игра вылетает при входе во второй уровень.\r\nПосле загрузки"))));
        QVERIFY(linuxPage.endsWith("</html>\r\n"));
        QCOMPARE(windowsPage, linuxPage);
        for (const QString &side : {QStringLiteral("whole-windows"), QStringLiteral("whole-linux")}) {
            const QDir dir(m_work.filePath(side));
            QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name),
                     QStringList({QStringLiteral("index.html"), QStringLiteral("скриншот 1.png")}));
            QCOMPARE(fileBytes(dir.filePath(QStringLiteral("скриншот 1.png"))), fileBytes(picture));
        }
    }

    // Killed with a bug saved and the next one half typed; started again on the folder, the
    // program offers the list, the half-typed bug comes back and the list ends as on Linux.
    void killedListContinues()
    {
        const QStringList fields{QStringLiteral("13"), QStringLiteral("Ёжик в тумане"), QStringLiteral("Аня"),
                                 QStringLiteral("16.12.2026")};
        const QString halfTyped = QStringLiteral("Второй баг набран до сбоя");
        QByteArray windowsPage, linuxPage;
        onBoth(QStringLiteral("killed"),
               [&](Tester &tester, ProgramUnderTest &program, const QString &reportFolder) {
                   program.start(reportFolder);
                   tester.fillStartWindow(fields);
                   tester.create();
                   tester.describe({QStringLiteral("Первый баг, сохранён до сбоя"), 1, {}});
                   tester.next();
                   tester.describe({halfTyped, 1, {}});
                   if (!waitForDraft(reportFolder, halfTyped))
                       throw DriverFailure(program.name() + QStringLiteral(" kept no draft of the bug on screen"));
                   program.kill();
                   const QByteArray killed = fileBytes(tester.report());
                   if (killed.endsWith("</html>\r\n") || !killed.contains(kv::toCp1251(QStringLiteral("Первый баг"))))
                       throw DriverFailure(QStringLiteral("the page of the killed list is not its first bug alone"));

                   program.start(reportFolder);
                   tester.continueList();
                   tester.describe({QStringLiteral(" и дописан после"), 3, {}});
                   tester.next();
                   tester.describe({QStringLiteral("Третий баг, после перезапуска"), 4, {}});
                   tester.finish();
                   tester.enjoy();
               },
               windowsPage, linuxPage);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(linuxPage.contains(kv::toCp1251(halfTyped + QStringLiteral(" и дописан после"))));
        QVERIFY(linuxPage.contains(kv::toCp1251(QStringLiteral("Всего багов: 3"))));
        QCOMPARE(windowsPage, linuxPage);
        QCOMPARE(QDir(m_work.filePath(QStringLiteral("killed-windows"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("index.html")});
    }

    void metafilePreviewShowsDrawing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("WMF") << QStringLiteral("shapes-text.wmf");
        QTest::newRow("EMF") << QStringLiteral("shapes-text.emf");
    }

    // The metafile selected in the picture dialog, its "Preview" window opened from the pane:
    // the window shows a drawing, not an empty area.
    void metafilePreviewShowsDrawing()
    {
        QFETCH(QString, file);
        const QString pictures = folder(QStringLiteral("metafile-") + QLatin1String(QTest::currentDataTag()));
        QVERIFY(QFile::copy(QStringLiteral(KV_METAFILES "/") + file, QDir(pictures).filePath(file)));
        const QString reportFolder = folder(QStringLiteral("metafile-report-") + QLatin1String(QTest::currentDataTag()));
        ProgramUnderTest &program = *m_windows;
        Tester tester(*m_desktop, program, reportFolder);
        QImage preview;
        try {
            program.start(reportFolder);
            tester.fillStartWindow({QStringLiteral("1")});
            tester.create();
            m_desktop->click(tester.bugWindowShown(), TesterLayout::pickPoint);
            const DesktopWindow dialog = tester.otherWindow(QStringLiteral("the picture dialog"));
            m_desktop->activate(dialog);
            // Into the folder, whose one file becomes the file list's current one from the
            // keyboard: the pane beside the list shows the current file.
            m_desktop->type(program.path(pictures) + (program.underWine() ? u'\\' : u'/'));
            m_desktop->keys({QStringLiteral("Return"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace"),
                             QStringLiteral("shift+Tab"), QStringLiteral("Home")});
            // A double click before the pane has its picture opens nothing, so it is repeated.
            const auto isPreview = [](const DesktopWindow &w) { return w.title.startsWith(QLatin1String("Preview")); };
            std::optional<DesktopWindow> opened;
            for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
                QTest::qWait(1500);
                // Under load wine's dialog may have let the keys above go elsewhere: the file is
                // then made current with a click on its row, the first of the list.
                if (attempt > 0 && program.underWine())
                    m_desktop->click(dialog, QPoint(200, 74));
                m_desktop->click(dialog, QPoint(dialog.size.width() - 90, dialog.size.height() / 2), 1, 2);
                try {
                    opened = m_desktop->waitForWindow(isPreview, QStringLiteral("the Preview window"), tester.alive(), 3000);
                } catch (const DriverFailure &) {
                }
            }
            const DesktopWindow shown = opened ? *opened
                                               : m_desktop->waitForWindow(isPreview, QStringLiteral("the Preview window"),
                                                                          tester.alive(), 1000);
            // The preview draws after it shows, and later on a loaded machine: it is looked at
            // until it has its drawing, for a while.
            QElapsedTimer drawing;
            drawing.start();
            do {
                QTest::qWait(500);
                preview = m_desktop->shot(shown);
            } while (!isDrawn(contentsOf(preview.copy(preview.rect().adjusted(8, 8, -8, -8)))) && drawing.elapsed() < 15000);
            m_desktop->keys({QStringLiteral("Escape")});
            m_desktop->waitUntilGone(shown, QStringLiteral("the Preview window"));
            // Wine leaves the keyboard nowhere when the tool window closes.
            m_desktop->activate(dialog);
            m_desktop->keys({QStringLiteral("Escape")});
            m_desktop->waitUntilGone(dialog, QStringLiteral("the picture dialog"));
        } catch (const DriverFailure &failure) {
            const QString why = failedWith(failure, QStringLiteral("metafile"));
            program.kill();
            QFAIL(qPrintable(why));
        }
        program.kill();
        // The picture area inside the window's frame and margin.
        const QImage area = preview.copy(preview.rect().adjusted(8, 8, -8, -8));
        const PictureContents contents = contentsOf(area);
        const QString kept = m_work.filePath(QStringLiteral("preview-") + file + QStringLiteral(".png"));
        preview.save(kept);
        m_keep = m_keep || qEnvironmentVariableIsSet("KV_WINDOWS_KEEP");
        QVERIFY2(isDrawn(contents),
                 qPrintable(QStringLiteral("the preview of %1 is %2 px with %3 colours, %4% of it off the commonest; it is %5")
                                .arg(file)
                                .arg(area.width() * area.height())
                                .arg(contents.colours)
                                .arg(contents.drawnShare * 100, 0, 'f', 1)
                                .arg(kept)));
    }

    // The capture key with the game focused, then `kvetchpad --capture` from another run: each
    // time the bug's screenshot is the game's window, pixel for pixel, and the page names it.
    void captureTakesTheGame()
    {
        if (!m_windows->underWine())
            QSKIP("the capture cases are the Windows program's");
        if (qEnvironmentVariable("KV_COUNTING_WINDOW").isEmpty())
            QSKIP("KV_COUNTING_WINDOW names no counting_window.exe: scripts/test-windows gives the build's");
        const QString reportFolder = folder(QStringLiteral("capture"));
        ProgramUnderTest &program = *m_windows;
        Tester tester(*m_desktop, program, reportFolder);
        WineGame game(*m_wine, qEnvironmentVariable("KV_WINDOWS_PROGRAM"), folder(QStringLiteral("game")));
        QImage drawn[2];
        qint64 shownAfterMs = -1;
        qint64 lookMs = -1;
        qint64 draftAfterMs = -1;
        qint64 keyRunMs = -1;
        try {
            program.start(reportFolder);
            tester.fillStartWindow({QStringLiteral("31")});
            tester.create();
            const DesktopWindow bug = tester.bugWindowShown();
            const DesktopWindow gameWindow = game.shown(*m_desktop);
            QElapsedTimer oneLook;
            oneLook.start();
            const QImage empty = m_desktop->shot(bug).copy(pictureArea);
            lookMs = oneLook.elapsed();

            m_desktop->activate(gameWindow);
            // From the start of xdotool, which presses the keys at some point of its run: the figure
            // is an upper bound by at most that run's time.
            QElapsedTimer sinceKey;
            sinceKey.start();
            // Wine hands the hot key on only while one of its windows has the keyboard: the game does.
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+s")});
            keyRunMs = sinceKey.elapsed();
            // The picture shows before its PNG is encoded into the draft beside the report, which is
            // looked for far more often than a window can be read: it bounds the time closely.
            const QString draftPicture = QDir(reportFolder).filePath(QStringLiteral(".~kvetchpad-draft.index.html.png"));
            while (QFileInfo(draftPicture).size() == 0 && sinceKey.elapsed() < 15000)
                QThread::msleep(1);
            draftAfterMs = sinceKey.elapsed();
            while (m_desktop->shot(bug).copy(pictureArea) == empty) {
                if (sinceKey.elapsed() > 15000)
                    throw DriverFailure(QStringLiteral("the capture key put no picture into the bug entry window in 15 s"));
            }
            shownAfterMs = sinceKey.elapsed();
            drawn[0] = m_desktop->shot(gameWindow);
            m_desktop->activate(bug);
            tester.next();

            m_desktop->activate(gameWindow);
            QProcess asking;
            asking.setProcessEnvironment(m_wine->environment());
            asking.setProcessChannelMode(QProcess::MergedChannels);
            asking.start(QStringLiteral("wine"), {QDir(qEnvironmentVariable("KV_WINDOWS_PROGRAM")).filePath(QStringLiteral("kvetchpad.exe")),
                                                  QStringLiteral("--capture")});
            if (!asking.waitForFinished(60000) || asking.exitCode() != 0)
                throw DriverFailure(QStringLiteral("kvetchpad --capture ended with %1: %2")
                                        .arg(asking.exitCode())
                                        .arg(QString::fromUtf8(asking.readAll())));
            drawn[1] = m_desktop->shot(gameWindow);
            m_desktop->activate(bug);
            tester.finish();
            tester.enjoy();
        } catch (const DriverFailure &failure) {
            const QString why = failedWith(failure, QStringLiteral("capture"));
            program.kill();
            QFAIL(qPrintable(why));
        }
        qInfo("capture key to the picture, from the start of xdotool's key (whose whole run took %lld ms): its PNG "
              "in the draft after %lld ms (looked for every millisecond), shown in the bug entry window at the "
              "first import after that, %lld ms (one import takes %lld ms)",
              keyRunMs, draftAfterMs, shownAfterMs, lookMs);
        const QByteArray page = fileBytes(tester.report());
        for (int ordinal = 1; ordinal <= 2; ++ordinal) {
            const QString name = QStringLiteral("31-%1.png").arg(ordinal);
            QVERIFY2(page.contains("src=\"" + name.toLatin1() + '"'), qPrintable(name));
            const QImage saved = QImage(QDir(reportFolder).filePath(name)).convertToFormat(QImage::Format_RGB32);
            const QImage shown = drawn[ordinal - 1].convertToFormat(QImage::Format_RGB32);
            QCOMPARE(saved.size(), QSize(320, 240));
            QVERIFY(FrameCounter::read(saved) >= 0);
            if (const qsizetype differing = differingPixels(saved, shown); differing != 0) {
                m_keep = true;
                shown.save(m_work.filePath(QStringLiteral("game-%1.png").arg(ordinal)));
                QFAIL(qPrintable(QStringLiteral("%1 differs from the game's picture in %2 pixels; both are kept in %3")
                                     .arg(name)
                                     .arg(differing)
                                     .arg(m_work.path())));
            }
        }
    }

    // With no list open, `kvetchpad --capture` says so on its standard error and fails.
    // A game whose window every method reads as one colour, as a game in exclusive full screen
    // gives: neither the key nor --capture puts that into the bug, which keeps having no
    // screenshot, and --capture says why.
    void blackGameIsRefused()
    {
        if (!m_windows->underWine())
            QSKIP("the capture cases are the Windows program's");
        if (qEnvironmentVariable("KV_COUNTING_WINDOW").isEmpty())
            QSKIP("KV_COUNTING_WINDOW names no counting_window.exe: scripts/test-windows gives the build's");
        const QString reportFolder = folder(QStringLiteral("black"));
        ProgramUnderTest &program = *m_windows;
        Tester tester(*m_desktop, program, reportFolder);
        WineGame game(*m_wine, qEnvironmentVariable("KV_WINDOWS_PROGRAM"), folder(QStringLiteral("black game")),
                      {QStringLiteral("--colour"), QStringLiteral("black")});
        QString answer;
        int status = -1;
        try {
            program.start(reportFolder);
            tester.fillStartWindow({QStringLiteral("32")});
            tester.create();
            const DesktopWindow bug = tester.bugWindowShown();
            const DesktopWindow gameWindow = game.shown(*m_desktop);
            const QImage empty = m_desktop->shot(bug).copy(pictureArea);
            m_desktop->activate(gameWindow);
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+s")});
            QProcess asking;
            asking.setProcessEnvironment(m_wine->environment());
            asking.start(QStringLiteral("wine"), {QDir(qEnvironmentVariable("KV_WINDOWS_PROGRAM")).filePath(QStringLiteral("kvetchpad.exe")),
                                                  QStringLiteral("--capture")});
            if (!asking.waitForFinished(60000))
                throw DriverFailure(QStringLiteral("kvetchpad --capture did not end in 60 s"));
            status = asking.exitCode();
            answer = QString::fromUtf8(asking.readAllStandardError()).remove(u'\r');
            m_desktop->activate(bug);
            if (m_desktop->shot(bug).copy(pictureArea) != empty)
                throw DriverFailure(QStringLiteral("the bug entry window shows a picture after the black captures"));
            tester.next();
            tester.finish();
            tester.enjoy();
        } catch (const DriverFailure &failure) {
            const QString why = failedWith(failure, QStringLiteral("black"));
            program.kill();
            QFAIL(qPrintable(why));
        }
        QCOMPARE(status, 1);
        QVERIFY2(answer.startsWith(QStringLiteral("kvetchpad: Снимок экрана не сделан: окно игры снимается только одним цветом (")),
                 qPrintable(answer));
        QVERIFY2(answer.contains(QStringLiteral("переключите её в оконный режим без рамки")), qPrintable(answer));
        const QByteArray page = fileBytes(tester.report());
        QVERIFY2(page.contains("<img src=\"\">"), page.constData());
        QVERIFY(!QFileInfo::exists(QDir(reportFolder).filePath(QStringLiteral("32-1.png"))));
    }

    void captureWithNoListOpen()
    {
        if (!m_windows->underWine())
            QSKIP("the capture cases are the Windows program's");
        QProcess asking;
        asking.setProcessEnvironment(m_wine->environment());
        asking.start(QStringLiteral("wine"), {QDir(qEnvironmentVariable("KV_WINDOWS_PROGRAM")).filePath(QStringLiteral("kvetchpad.exe")),
                                              QStringLiteral("--capture")});
        QVERIFY(asking.waitForFinished(60000));
        QCOMPARE(asking.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(asking.readAllStandardError()).remove(u'\r'),
                 QStringLiteral("kvetchpad: no Kvetchpad of this user has a bug list open to capture into\n"));
    }

    // A list of one bug with a picked screenshot, made with a Redmine profile on the command
    // line: the issue arrives over plain http with its subject, text and the picture's bytes.
    void handOffReachesRedmine()
    {
        if (const QString missing = RedmineServer::unavailable(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        const QString error = server().start(false);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString picture = m_work.filePath(QStringLiteral("shots/мост 1.png"));
        writePicture(picture);
        const QString reportFolder = folder(QStringLiteral("tracker"));
        const QString address = server().url + QStringLiteral("/projects/") + server().project;
        QProcessEnvironment token;
        token.insert(QStringLiteral("KVETCHPAD_TRACKER_TOKEN"), server().key);
        token.insert(QStringLiteral("KVETCHPAD_TRACKER_RETRY_MS"), QStringLiteral("200"));

        ProgramUnderTest &program = *m_windows;
        Tester tester(*m_desktop, program, reportFolder);
        QNetworkAccessManager network;
        QJsonArray issues;
        try {
            program.start(reportFolder, {QStringLiteral("--tracker=redmine:") + address}, token);
            tester.fillStartWindow({QStringLiteral("21"), QStringLiteral("Дальний рубеж"), QStringLiteral("Аня"),
                                    QStringLiteral("16.12.2026")});
            tester.create();
            tester.describe({QStringLiteral("Текстура моста пропала\nпосле загрузки сохранения"), 4, picture});
            tester.finish();
            const bool arrived = QTest::qWaitFor(
                [&] {
                    issues = QJsonDocument::fromJson(
                                 server().get(network, QUrl(server().url + QStringLiteral("/issues.json?project_id=%1&status_id=*")
                                                                               .arg(server().project))))
                                 .object()
                                 .value(QStringLiteral("issues"))
                                 .toArray();
                    return !issues.isEmpty();
                },
                120000);
            if (!arrived)
                throw DriverFailure(QStringLiteral("no issue reached Redmine in 120 s"));
        } catch (const DriverFailure &failure) {
            const QString why = failedWith(failure, QStringLiteral("tracker"));
            program.kill();
            QFAIL(qPrintable(why));
        }
        QCOMPARE(issues.size(), 1);
        const QJsonObject issue = QJsonDocument::fromJson(server().get(
                                                              network, QUrl(server().url + QStringLiteral("/issues/%1.json?include=attachments")
                                                                                               .arg(issues[0].toObject().value(QStringLiteral("id")).toInt()))))
                                      .object()
                                      .value(QStringLiteral("issue"))
                                      .toObject();
        QCOMPARE(issue.value(QStringLiteral("subject")).toString(), QStringLiteral("[21-1] Текстура моста пропала"));
        const QString description = issue.value(QStringLiteral("description")).toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QVERIFY2(description.startsWith(QStringLiteral("Текстура моста пропала\nпосле загрузки сохранения")), qPrintable(description));
        QVERIFY2(description.contains(QStringLiteral("Игра: Дальний рубеж")), qPrintable(description));
        const QJsonArray attachments = issue.value(QStringLiteral("attachments")).toArray();
        QCOMPARE(attachments.size(), 1);
        const QJsonObject attachment = attachments[0].toObject();
        QCOMPARE(attachment.value(QStringLiteral("filename")).toString(), QStringLiteral("мост 1.png"));
        QVERIFY(server().get(network, QUrl(attachment.value(QStringLiteral("content_url")).toString())) == fileBytes(picture));
        try {
            tester.enjoy();
        } catch (const DriverFailure &failure) {
            const QString why = failedWith(failure, QStringLiteral("tracker-end"));
            program.kill();
            QFAIL(qPrintable(why));
        }
    }

    // The replay's recorder with the Windows frame source under wine, as the module runs it: 14 s
    // of the counting window with a 10 s buffer give a clip of 10 s within a frame whose pictures
    // count on without a gap up to the one on screen as the clip was taken.
    void recorderKeepsTheLastSeconds()
    {
        if (const QString missing = noWindowsTools(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        quint64 window = 0;
        const auto game = countingWindow(window);
        QVERIFY2(window != 0, "the counting window did not show");
        const QString clip = m_work.filePath(QStringLiteral("recorded.mp4"));
        const auto recorder = windowsTool(QStringLiteral("replay_recording.exe"),
                                          {QStringLiteral("--window"), QString::number(window), QStringLiteral("--length"),
                                           QStringLiteral("10"), QStringLiteral("--seconds"), QStringLiteral("14"),
                                           QStringLiteral("--out"), m_windows->path(clip)},
                                          QStringLiteral("minimal"));
        QVERIFY(recorder->waitForFinished(120000));
        const QString said = QString::fromUtf8(recorder->readAllStandardOutput() + recorder->readAllStandardError()).trimmed();
        QVERIFY2(recorder->exitCode() == 0, qPrintable(said));
        const auto line = QRegularExpression(QStringLiteral("^shown (-?\\d+) dropped (\\d+) cpu ([0-9.]+)$")).match(said);
        QVERIFY2(line.hasMatch(), qPrintable(said));
        qInfo("recorded 14 s of a 640x360 window at 30/s: %s processor seconds, %s pictures dropped",
              qPrintable(line.captured(3)), qPrintable(line.captured(2)));
        const QString problem = clipProblem(clip, 10, line.captured(1).toInt(), line.captured(1).toInt());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        game->kill();
        game->waitForFinished(20000);
    }

    void clipSavesTheLastSeconds_data()
    {
        QTest::addColumn<bool>("byCommand");
        // The clip key pressed in the bug window: the game keeps being recorded while the bug
        // window beside it has the focus.
        QTest::newRow("clip key in the bug window") << false;
        QTest::newRow("kvetchpad --clip from a second process") << true;
    }

    // The whole program: a list opened with `--replay=10`, the counting window in the
    // foreground for 14 s, then the clip asked for; the next bug's page row names the clip
    // beside the report, 10 s within a frame of consecutive counters up to the one on screen.
    void clipSavesTheLastSeconds()
    {
        QFETCH(bool, byCommand);
        if (const QString missing = noWindowsTools(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        const QString reportFolder = folder(byCommand ? QStringLiteral("clip-command") : QStringLiteral("clip-key"));
        const QString staged = QDir(reportFolder).filePath(QStringLiteral(".~kvetchpad-draft.index.html.clip"));
        ProgramUnderTest &program = *m_windows;
        Tester tester(*m_desktop, program, reportFolder);
        std::unique_ptr<QProcess> game;
        // The counter on screen just before the clip is asked for and once it has been: the key
        // and the picture of the window take the driver a few frames.
        int before = -1;
        int after = -1;
        try {
            program.start(reportFolder, {QStringLiteral("--replay=10")});
            tester.fillStartWindow({QStringLiteral("31"), QStringLiteral("Счётчик"), QStringLiteral("Аня"),
                                    QStringLiteral("17.12.2026")});
            tester.create();
            quint64 window = 0;
            game = countingWindow(window);
            if (window == 0)
                throw DriverFailure(QStringLiteral("the counting window did not show"));
            const DesktopWindow gameWindow = m_desktop->waitForWindow(
                [](const DesktopWindow &w) { return w.title == QLatin1String("counting window"); },
                QStringLiteral("the counting window"));
            // Side by side, as on a tester's screen, so that the game is in view at the key: none
            // of the program's windows over it, which would hold the clip on the game's last
            // picture before them.
            m_desktop->move(tester.bugWindow(), QPoint(0, 0));
            m_desktop->move(tester.startWindow(), QPoint(0, 500));
            m_desktop->move(gameWindow, QPoint(620, 400));
            m_desktop->activate(gameWindow);
            QTest::qWait(14000);
            if (byCommand) {
                QProcess clip;
                clip.setProcessEnvironment(m_wine->environment());
                before = FrameCounter::read(m_desktop->shot(gameWindow));
                clip.start(QStringLiteral("wine"),
                           {QDir(qEnvironmentVariable("KV_WINDOWS_PROGRAM")).filePath(QStringLiteral("kvetchpad.exe")),
                            QStringLiteral("--clip")});
                // The asking run starts under wine before it asks: the clip ends somewhere until
                // its answer.
                if (!clip.waitForFinished(60000))
                    throw DriverFailure(QStringLiteral("kvetchpad --clip did not end in 60 s"));
                after = FrameCounter::read(m_desktop->shot(gameWindow));
                const QString answer = QString::fromUtf8(clip.readAllStandardOutput() + clip.readAllStandardError()).trimmed();
                if (clip.exitCode() != 0)
                    throw DriverFailure(QStringLiteral("kvetchpad --clip failed: ") + answer);
            } else {
                m_desktop->activate(tester.bugWindow());
                before = FrameCounter::read(m_desktop->shot(gameWindow));
                m_desktop->keys({QStringLiteral("ctrl+alt+shift+c")});
                after = FrameCounter::read(m_desktop->shot(gameWindow));
            }
            if (!QTest::qWaitFor([&] { return QFileInfo::exists(staged); }, 60000))
                throw DriverFailure(QStringLiteral("no clip came into the bug's draft in 60 s"));
            m_desktop->activate(tester.bugWindow());
            tester.next();
        } catch (const DriverFailure &failure) {
            const QString why = failedWith(failure, QStringLiteral("clip"));
            program.kill();
            QFAIL(qPrintable(why));
        }
        program.kill();
        if (game) {
            game->kill();
            game->waitForFinished(20000);
        }
        QVERIFY2(before >= 0 && after >= before, "the counting window's counter was not read at the clip");
        QCOMPARE(QDir(reportFolder).entryList({QStringLiteral("*.mp4")}, QDir::Files), QStringList{QStringLiteral("31-1.mp4")});
        QVERIFY(fileBytes(tester.report()).contains("src=\"31-1.mp4\""));
        const QString problem = clipProblem(QDir(reportFolder).filePath(QStringLiteral("31-1.mp4")), 10, before, after);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(TestWindowsE2e)
#include "tst_windows_e2e.moc"
