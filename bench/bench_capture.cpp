// From the capture key to the picture shown in the bug entry window, against the bare read of
// the same window's pixels from the X server, in the same run. The "game" is a full-screen
// window of another X client showing a game-like frame, with the focus. Run it on an X server
// with a window manager, at the size to measure:
//   KV_X11_SCREEN=3840x2160x24 tests/x11-session.sh build/bench/bench_capture
#include "picture/ImagePicture.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "widgets/TImage.h"

#include "GameFrame.h"
#include "GameWindow.h"
#include "MedianReporter.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

std::map<std::string, double> seconds;
// Set by main before the benchmarks run. Window ids hold across the whole X server, so Qt's
// connection can read a window that another connection made.
xcb_window_t game = XCB_NONE;

// The null test matters after a failed capture, when there may be no screenshot to ask.
void waitForEncoding()
{
    if (Form1->pastedScreenshot())
        Form1->pastedScreenshot()->png();
}

void BM_BareGrab(benchmark::State &state)
{
    for (auto _ : state) {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(game).toImage();
        if (image.isNull())
            state.SkipWithError("the game's window could not be read");
    }
}

void BM_KeyToShown(benchmark::State &state)
{
    for (auto _ : state) {
        Form1->CaptureScreenshot();
        // repaint() paints before it returns, where update() would leave the painting to the event
        // loop, outside the measured time.
        Form1->Image1->repaint();
        state.PauseTiming();
        // A picture of any size other than the whole screen's cannot be the full-screen game.
        // SkipWithError does not leave the loop body, so the lines below still run once.
        if (!Form1->pastedScreenshot() || Form1->pastedScreenshot()->image().size() != QGuiApplication::primaryScreen()->geometry().size())
            state.SkipWithError("the game's window was not captured");
        waitForEncoding();
        state.ResumeTiming();
    }
}

// Wall-clock time is used because the X server's share of the work happens in another process,
// which this one's processor time would miss.
BENCHMARK(BM_BareGrab)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_KeyToShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    // Qt takes its own options out of argv here, before the check for unrecognized arguments could
    // reject them.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_capture: needs an X server (tests/x11-session.sh)\n");
        return 1;
    }

    QTemporaryDir folder;
    const kv::ReportFile report(folder.filePath(QStringLiteral("index.html")));
    report.writeHeader(kv::ReportBlocks::header({QStringLiteral("12"), QStringLiteral("Игра"),
                                                  QStringLiteral("Тестер"), QStringLiteral("сегодня")}));
    createWindows();
    Form1->startList(report, QStringLiteral("12"));
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        return 1;

    // A connection of its own makes the game a separate client to the X server, and not one of
    // Qt's windows.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    game = showGame(other, gameFrame(size.width(), size.height()));
    // No focus window means that none of this program's windows has the focus any more. Measuring
    // waits up to 5 seconds for that.
    if (!QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, 5000))
        return 1;

    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
        // The function name alone leaves out suffixes such as "/repeats:5", so the plain names
        // below find their results.
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double bare = seconds["BM_BareGrab"];
    const double shown = seconds["BM_KeyToShown"];
    // A benchmark left out by a filter reads as 0 from the map, so the test also prevents a
    // division by zero.
    if (bare > 0 && shown > 0)
        std::printf("\nCapture of a %dx%d window: key to picture shown %.1f ms; bare grab %.1f ms; ratio %.2fx\n",
                    size.width(), size.height(), shown, bare, shown / bare);

    // Closing the connection makes the server destroy the game's window. The program's own windows
    // must go while `app` still exists.
    xcb_disconnect(other);
    destroyWindows();
    return 0;
}
