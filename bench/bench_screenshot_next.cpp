// "Следующий баг" right after a 3840×2160 frame came, against the floors of the same run:
//  - pasted from another program's clipboard as PNG (the bytes are kept as they came), against
//    fetching the clipboard's PNG and writing it to a file, plus Next without a screenshot;
//  - dropped as PNG bytes already in hand, against writing the same bytes to a file;
//  - captured from a game's window, and pasted as pixels, against a level-1 deflate of the
//    frame's bytes in one piece per core, plus Next without a screenshot.
// Paste and capture need an X server with a window manager:
//   KV_X11_SCREEN=3840x2160x24 tests/x11-session.sh build/bench/bench_screenshot_next
// Without one (offscreen) the rest is measured. Pinned to two cores: taskset -c 0,1 ...
#include "picture/ImagePicture.h"
#include "picture/PngCheck.h"
#include "picture/PngEncoder.h"
#include "report/DraftKeeper.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "GameFrame.h"
#include "GameWindow.h"
#include "MedianReporter.h"
#include "ScreenFrame.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The list holds bugs 1 to 10000, so the bug each iteration saves is number 10001 and its picture
// is 12-10001.png.
constexpr int listLength = 10000;

// `frame` and `folder` point at locals of main(), so they are valid only while main() runs and
// after it has set them.
QImage *frame = nullptr;
QTemporaryDir *folder = nullptr;
// The page with its header and all 10000 bugs, built once in main() and written back before each
// iteration that presses Next.
QByteArray listContent;
QByteArray clipboardPng;
bool onX = false;
// Filled by the reporter in main(), keyed by the benchmark's function name. The values are in
// milliseconds, because every benchmark here is registered with kMillisecond and the adjusted time
// comes in that unit. A benchmark that did not run reads as 0, which compare() takes as "not
// measured".
std::map<std::string, double> seconds;

QString reportPath()
{
    return folder->filePath(QStringLiteral("index.html"));
}

QString savedPath()
{
    return folder->filePath(QStringLiteral("12-%1.png").arg(listLength + 1));
}

// Undoes what the previous iteration saved, so that every Next works on a page of the same length.
// A page that cannot be written ends the process, since timings on another list would not be
// comparable.
void restoreList()
{
    QFile out(reportPath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(listContent) != listContent.size())
        std::abort();
    // A file with the same bytes would be taken as it is, and nothing written.
    QFile::remove(savedPath());
}

// Puts the form back to the unsaved bug 10001, because each Next moves Tag on to 10002. Call it
// with the timer paused: it rewrites the whole page, and the events caused by setting the texts
// are handled here instead of inside the measured part.
void prepareWindow()
{
    Form1->Tag = listLength + 1;
    Form1->bugnomer->setText(QStringLiteral("Баг № 12-%1").arg(listLength + 1));
    Form1->opisanie->setPlainText(QStringLiteral("Персонаж проваливается сквозь пол у моста."));
    restoreList();
    QCoreApplication::processEvents();
}

// The page and the picture are on disk once Next returns.
void next(benchmark::State &state, bool withPicture)
{
    // Events that Next leaves in the queue are handled before the timer stops, so their cost
    // counts as part of Next.
    Form1->Button2->click();
    QCoreApplication::processEvents();
    state.PauseTiming();
    // Tag going from 10001 to 10002 shows that the form moved on; the picture file must exist
    // exactly when a picture was given. Without this check a Next that saved nothing would pass
    // for a fast one.
    if (Form1->Tag != listLength + 2 || QFile::exists(savedPath()) != withPicture)
        state.SkipWithError("the bug was not saved as it should have been");
    state.ResumeTiming();
}

// The cost that every Next has, with or without a picture. compare() adds it to the floors, which
// contain no saving of the page.
void BM_NextWithoutScreenshot(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareWindow();
        state.ResumeTiming();
        next(state, false);
    }
}

// The tester describes the bug after pasting: the encoding and the draft's copy are done.
void BM_NextWithPastedFrame(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareWindow();
        Form1->Panel1ImageDrop(*frame);
        QCoreApplication::processEvents();
        Form1->pastedScreenshot()->png();
        // The keeper can be null, in which case there is no draft to flush.
        if (kv::DraftKeeper *draft = Form1->draftKeeper())
            draft->flush();
        state.ResumeTiming();
        next(state, true);
    }
}

// Unlike BM_NextWithPastedFrame, the drop is timed and nothing waits between it and Next, so
// encoding that is still unfinished when Next is pressed counts.
void BM_PixelsThenNext(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareWindow();
        state.ResumeTiming();
        Form1->Panel1ImageDrop(*frame);
        next(state, true);
    }
}

void BM_PngBytesThenNext(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareWindow();
        state.ResumeTiming();
        Form1->Panel1PngDrop(clipboardPng);
        next(state, true);
    }
}

// The file is closed when `out` goes out of scope, so a timed call includes handing buffered bytes
// to the system. Nothing forces them to the disk.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        std::abort();
}

void BM_WritePngBytes(benchmark::State &state)
{
    const QString path = folder->filePath(QStringLiteral("copy.png"));
    for (auto _ : state) {
        writeFile(path, clipboardPng);
        state.PauseTiming();
        // Removed with the timer paused, so that each iteration creates the file anew, as Next
        // does with its picture.
        QFile::remove(path);
        state.ResumeTiming();
    }
}

void BM_PasteThenNext(benchmark::State &state)
{
    if (!onX) {
        state.SkipWithError("needs an X server");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        prepareWindow();
        // Each paste starts with the focus on the same field, and moving it there is not timed.
        Form1->stepen->setFocus();
        state.ResumeTiming();
        Form1->PasteScreenshot();
        next(state, true);
    }
}

void BM_ClipboardToFile(benchmark::State &state)
{
    if (!onX) {
        state.SkipWithError("needs an X server");
        return;
    }
    const QString path = folder->filePath(QStringLiteral("copy.png"));
    for (auto _ : state) {
        // The clipboard belongs to another process, so this fetches the bytes through the X
        // server; that transfer is part of the floor.
        const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"));
        writeFile(path, bytes);
        state.PauseTiming();
        if (bytes != clipboardPng)
            state.SkipWithError("the clipboard did not give the PNG");
        QFile::remove(path);
        state.ResumeTiming();
    }
}

// Relies on main() having shown the game's window and waited until no window of this program had
// the focus.
void BM_CaptureThenNext(benchmark::State &state)
{
    if (!onX) {
        state.SkipWithError("needs an X server");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        prepareWindow();
        state.ResumeTiming();
        Form1->CaptureScreenshot();
        next(state, true);
    }
}

// A level-1 deflate of the frame's bytes as a PNG holds them, in one piece per core at once.
void BM_DeflatePieces(benchmark::State &state)
{
    // Converted before the loop, so only compression is timed. At 3840×2160 this is 3840 * 2160 *
    // 3 = 24883200 bytes.
    const QImage rgb = frame->convertToFormat(QImage::Format_RGB888);
    const std::size_t size = std::size_t(rgb.sizeInBytes());
    const int pieces = std::max(1, QThread::idealThreadCount());
    std::vector<std::vector<std::uint8_t>> out(static_cast<std::size_t>(pieces));
    for (auto _ : state) {
        const auto piece = [&](int i) {
            // Multiplying before dividing makes the pieces meet without gaps: one piece's end is
            // the next one's start, and the last ends at `size`. For 10 bytes in 3 pieces the
            // ranges are 0-3, 3-6 and 6-10.
            const std::size_t first = size * std::size_t(i) / std::size_t(pieces);
            const std::size_t end = size * std::size_t(i + 1) / std::size_t(pieces);
            // A libdeflate compressor must not be used by two threads at once, so each piece has
            // its own. The outputs need no lock, as each thread touches only its own element of
            // `out`.
            libdeflate_compressor *c = libdeflate_alloc_compressor(1);
            std::vector<std::uint8_t> &o = out[std::size_t(i)];
            // Room for the worst case first, so the compression cannot fail for lack of space; the
            // second resize cuts the buffer to the bytes produced.
            o.resize(libdeflate_deflate_compress_bound(c, end - first));
            o.resize(libdeflate_deflate_compress(c, rgb.constBits() + first, end - first, o.data(), o.size()));
            libdeflate_free_compressor(c);
        };
        std::vector<std::thread> threads;
        // Piece 0 runs on the calling thread, so `pieces` threads work in all. The others must be
        // joined before `threads` is destroyed, or std::terminate is called.
        for (int i = 1; i < pieces; ++i)
            threads.emplace_back(piece, i);
        piece(0);
        for (std::thread &t : threads)
            t.join();
        benchmark::DoNotOptimize(out.data());
    }
}

// Qt's default is libpng's: zlib level 6.
QByteArray qtPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        std::abort();
    return bytes;
}

// What a pasted PNG's Next waits for at the least: its bytes read through, image data inflated.
void BM_CheckPng(benchmark::State &state)
{
    for (auto _ : state)
        kv::PngCheck::check(clipboardPng);
}

void BM_EncodeOurs(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::PngEncoder::encode(*frame));
}

// Real time is needed throughout: work done on other threads or in another process would be
// missing from this thread's processor time.
BENCHMARK(BM_NextWithoutScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NextWithPastedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PixelsThenNext)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngBytesThenNext)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePngBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PasteThenNext)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipboardToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureThenNext)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeflatePieces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints how `measured` stands against 1.5 times its floor plus a bare Next. With a floor of 20 ms
// and a bare Next of 4 ms the limit is 34 ms, so 30.6 ms prints as 0.90x, "within". If any of the
// three times is missing, as when a filter left a benchmark out, nothing is printed.
void compare(const char *what, const char *measured, const char *floor, double bare)
{
    const double ours = seconds[measured], base = seconds[floor];
    if (!(ours > 0 && base > 0 && bare > 0))
        return;
    const double limit = 1.5 * base + bare;
    std::printf("%-34s %7.1f ms; floor %6.1f ms, 1.5x floor + bare Next %6.1f ms: %.2fx of that (%s)\n",
                what, ours, base, limit, ours / limit, ours <= limit ? "within" : "OVER");
}

void printSize(const char *what, const QImage &image)
{
    const qsizetype ours = kv::PngEncoder::encode(image).size();
    const qsizetype zlib6 = qtPng(image).size();
    std::printf("PNG size, %s: ours %lld bytes, zlib level 6 %lld bytes (%.3fx)\n", what,
                static_cast<long long>(ours), static_cast<long long>(zlib6), double(ours) / double(zlib6));
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede QApplication, which chooses its platform when constructed. A platform or
    // display already set in the environment is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    onX = QGuiApplication::platformName() == QLatin1String("xcb");

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kv-bench-shot-XXXXXX"));
    folder = &dir;
    const QSize screen = onX ? QGuiApplication::primaryScreen()->geometry().size() : QSize(3840, 2160);
    QImage image = gameFrame(screen.width(), screen.height());
    frame = &image;
    clipboardPng = qtPng(image);
    listContent = kv::ReportBlocks::header({QStringLiteral("12"), QStringLiteral("Игра"),
                                            QStringLiteral("Тестер"), QStringLiteral("сегодня")});
    // The severities take turns through `i % severityCount`, so the list has a mix of them.
    for (int i = 1; i <= listLength; ++i)
        listContent += kv::ReportBlocks::bug(QStringLiteral("Баг № 12-%1").arg(i), QString(),
                                             QStringLiteral("Описание"), kv::severityTexts().at(i % kv::severityCount));
    restoreList();

    createWindows();
    Form1->startList(kv::ReportFile(reportPath()), QStringLiteral("12"));
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        return 1;

    // Declared outside the block because X keeps clipboard contents with the client that owns
    // them: this process must live until the last benchmark has pasted.
    QProcess owner;
    xcb_connection_t *other = nullptr;
    if (onX) {
        const QString pngPath = dir.filePath(QStringLiteral("clipboard.png"));
        writeFile(pngPath, clipboardPng);
        owner.start(QStringLiteral(KV_CLIPBOARD_OWNER), {pngPath});
        // The helper's first output is waited for, and then this program's own view of the
        // clipboard, with events running, until it offers a PNG.
        if (!owner.waitForReadyRead(10000)
            || !QTest::qWaitFor([] {
                   const QMimeData *data = QGuiApplication::clipboard()->mimeData();
                   return data && data->hasFormat(QStringLiteral("image/png"));
               }, 10000))
            return 1;
        // A connection of its own makes the game's window foreign to Qt, so focusWindow() turns
        // null once that window takes the focus.
        other = xcb_connect(nullptr, nullptr);
        showGame(other, image);
        if (!QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, 5000))
            return 1;
    }

    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double bare = seconds["BM_NextWithoutScreenshot"];
    std::printf("\n%dx%d frame, %d cores, clipboard PNG %lld bytes; Next without a screenshot %.1f ms\n",
                screen.width(), screen.height(), QThread::idealThreadCount(),
                static_cast<long long>(clipboardPng.size()), bare);
    compare("paste, then Next at once", "BM_PasteThenNext", "BM_ClipboardToFile", bare);
    compare("PNG bytes dropped, then Next", "BM_PngBytesThenNext", "BM_WritePngBytes", bare);
    compare("capture, then Next at once", "BM_CaptureThenNext", "BM_DeflatePieces", bare);
    compare("pixels pasted, then Next at once", "BM_PixelsThenNext", "BM_DeflatePieces", bare);
    compare("PNG bytes read through alone", "BM_CheckPng", "BM_WritePngBytes", bare);
    // Encoding alone involves no Next. The tiny value only passes the check for positive times and
    // leaves the limit at 1.5 times the floor.
    compare("encoding alone", "BM_EncodeOurs", "BM_DeflatePieces", 0.000001);
    printSize("game frame", image);
    printSize("screen frame", screenFrame());

    if (onX) {
        owner.closeWriteChannel();
        owner.waitForFinished(5000);
        xcb_disconnect(other);
    }
    // The windows go while `app` still exists; the temporary folder is removed when main()
    // returns.
    destroyWindows();
    return 0;
}
