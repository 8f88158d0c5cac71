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

// Keyed by benchmark function name. The reporter in main fills it, and the values are in
// milliseconds, because both benchmarks set that unit.
std::map<std::string, double> seconds;
xcb_window_t game = XCB_NONE;

// A full-screen window of a client of its own, as a game's would be, holding `frame`; it takes
// the focus.
xcb_window_t showGame(xcb_connection_t *connection, const QImage &frame)
{
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // The one value answers XCB_CW_OVERRIDE_REDIRECT: the window manager leaves such a window
    // alone, so it stays at 0,0 in its full size without a frame. It is not given the focus
    // either, hence the explicit request below.
    const uint32_t values[] = {1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                      std::uint16_t(frame.width()), std::uint16_t(frame.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    const QImage pixels = frame.convertToFormat(QImage::Format_RGB32);
    // The limit is counted in units of 4 bytes; half of it leaves ample room for the request's
    // header. With a limit of 65535 units, half is 131070 bytes, and a 3840-pixel row takes 15360,
    // so 8 rows go at a time. At least 1 keeps the loop advancing.
    const int rowsPerRequest = std::max(1, int(xcb_get_maximum_request_length(connection) * 4 / 2) / int(pixels.bytesPerLine()));
    for (int y = 0; y < pixels.height(); y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, pixels.height() - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, std::uint16_t(pixels.width()),
                      std::uint16_t(rows), 0, std::int16_t(y), 0, screen->root_depth,
                      std::uint32_t(rows * pixels.bytesPerLine()), pixels.constScanLine(y));
    }
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Waiting for a reply sends what is still buffered and returns only when the server has
    // handled every earlier request, so the frame is drawn by then. The reply is the caller's to
    // free.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return window;
}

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

// The capture is called directly, without a key event. repaint() paints at once instead of leaving
// it to the event loop, so the painting falls inside the measured time.
void BM_KeyToShown(benchmark::State &state)
{
    for (auto _ : state) {
        Form1->CaptureScreenshot();
        Form1->Image1->repaint();
        state.PauseTiming();
        // The game's window covers the whole screen, so a picture of another size means that
        // something else was captured.
        if (!Form1->pastedScreenshot() || Form1->pastedScreenshot()->image().size() != QGuiApplication::primaryScreen()->geometry().size())
            state.SkipWithError("the game's window was not captured");
        waitForEncoding();
        state.ResumeTiming();
    }
}

// Wall-clock time, since much of the work is done in the X server's process, which this process's
// own processor time would miss.
BENCHMARK(BM_BareGrab)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_KeyToShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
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

    // A connection separate from Qt's makes the window another client's. It must stay open until
    // the benchmarks end: the server destroys a client's windows when its connection closes.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    game = showGame(other, gameFrame(size.width(), size.height()));
    // Qt reports no focus window once the focus has left this program; without that, the capture
    // would not start from the game's window.
    if (!QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, 5000))
        return 1;

    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A benchmark left out by a filter reads as 0 here, and the summary is then skipped.
    const double bare = seconds["BM_BareGrab"];
    const double shown = seconds["BM_KeyToShown"];
    if (bare > 0 && shown > 0)
        std::printf("\nCapture of a %dx%d window: key to picture shown %.1f ms; bare grab %.1f ms; ratio %.2fx\n",
                    size.width(), size.height(), shown, bare, shown / bare);

    xcb_disconnect(other);
    destroyWindows();
    return 0;
}
