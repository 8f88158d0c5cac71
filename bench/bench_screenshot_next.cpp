// "Следующий баг" with a pasted 3840×2160 frame against the same step without a screenshot, on
// the same list in the same run; and the frame's PNG encoding against Qt's default writer.
// The tester describes the bug after pasting, so the measured Next starts once the background
// encoding is done; "right after the paste" adds what is left of it when Next comes at once.
#include "picture/ImagePicture.h"
#include "picture/PngEncoder.h"
#include "report/DraftKeeper.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "GameFrame.h"
#include "MedianReporter.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr int listLength = 10000;

// Both point at locals of main, which outlive the benchmark run.
QImage *frame = nullptr;
QTemporaryDir *folder = nullptr;
// The whole report as bytes, built once in main and written back before each measured step.
QByteArray listContent;
// Results by benchmark function name, in milliseconds, the unit each benchmark below is registered
// with.
std::map<std::string, double> seconds;

QString reportPath()
{
    return folder->filePath(QStringLiteral("index.html"));
}

// Puts the report back to its 10000 bugs, so that each Next adds to a list of the same length. A
// failed write ends the program, since times on a partial list would not compare.
void restoreList()
{
    QFile out(reportPath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(listContent) != listContent.size())
        std::abort();
    // A file with the same bytes would be taken as it is, and nothing written.
    QFile::remove(folder->filePath(QStringLiteral("12-%1.png").arg(listLength + 1)));
}

void prepareWindow()
{
    // The list on disk ends at 12-10000, so the window is set to bug 12-10001 each time.
    Form1->Tag = listLength + 1;
    Form1->bugnomer->setText(QStringLiteral("Баг № 12-%1").arg(listLength + 1));
    Form1->opisanie->setPlainText(QStringLiteral("Персонаж проваливается сквозь пол у моста."));
    restoreList();
}

void BM_NextWithoutScreenshot(benchmark::State &state)
{
    for (auto _ : state) {
        // Rewriting the list and filling the window stay outside the measured time, as do the
        // events they cause.
        state.PauseTiming();
        prepareWindow();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        Form1->Button2->click();
        // Inside the measured time, so that work the click leaves in the event queue is counted as
        // part of Next.
        QCoreApplication::processEvents();
    }
}

void BM_NextWithPastedFrame(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareWindow();
        // The paste itself is not timed here; BM_NextRightAfterPaste times it.
        Form1->Panel1ImageDrop(*frame);
        QCoreApplication::processEvents();
        // While the tester describes the bug, the picture is encoded and the draft puts it
        // beside the report.
        Form1->pastedScreenshot()->png();
        // There may be no draft keeper, hence the check. Flushing now keeps the draft's pending
        // write out of the timed click.
        if (kv::DraftKeeper *draft = Form1->draftKeeper())
            draft->flush();
        state.ResumeTiming();
        Form1->Button2->click();
        QCoreApplication::processEvents();
    }
}

void BM_NextRightAfterPaste(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareWindow();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        // Timing already runs, so the result covers taking the frame, whatever encoding is left
        // when Next comes, and Next itself.
        Form1->Panel1ImageDrop(*frame);
        QCoreApplication::processEvents();
        Form1->Button2->click();
        QCoreApplication::processEvents();
    }
}

// Qt's default is libpng's: zlib level 6.
QByteArray qtPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension to tell it from.
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        std::abort();
    return bytes;
}

void BM_EncodeQtDefault(benchmark::State &state)
{
    // Keeps the compiler from dropping an encoding whose result is not used.
    for (auto _ : state)
        benchmark::DoNotOptimize(qtPng(*frame));
}

void BM_EncodeOurs(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::PngEncoder::encode(*frame));
}

BENCHMARK(BM_NextWithoutScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NextWithPastedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NextRightAfterPaste)->Unit(benchmark::kMillisecond)->UseRealTime();
// The encoders run a fixed three times; for the benchmarks above the library chooses the number of
// iterations.
BENCHMARK(BM_EncodeQtDefault)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when constructed. A platform set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kv-bench-shot-XXXXXX"));
    folder = &dir;
    QImage image = gameFrame();
    frame = &image;
    listContent = kv::ReportBlocks::header({QStringLiteral("12"), QStringLiteral("Игра"),
                                            QStringLiteral("Тестер"), QStringLiteral("сегодня")});
    // The remainder cycles through the severities and stays a valid index: with a count of 4, bugs
    // 1 to 5 would take 1, 2, 3, 0, 1.
    for (int i = 1; i <= listLength; ++i)
        listContent += kv::ReportBlocks::bug(QStringLiteral("Баг № 12-%1").arg(i), QString(),
                                             QStringLiteral("Описание"), kv::severityTexts().at(i % kv::severityCount));
    // The report must be on disk before startList is given its path.
    restoreList();

    createWindows();
    Form1->startList(kv::ReportFile(reportPath()), QStringLiteral("12"));
    Form1->show();

    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
        // function_name leaves out suffixes such as the iteration count, so the plain names below
        // find their results.
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A benchmark left out by a filter has no entry, and the lookup gives 0; the checks below then
    // skip its line and avoid dividing by zero.
    const double bare = seconds["BM_NextWithoutScreenshot"];
    const double pasted = seconds["BM_NextWithPastedFrame"];
    const double atOnce = seconds["BM_NextRightAfterPaste"];
    const double qtDefault = seconds["BM_EncodeQtDefault"];
    const double ours = seconds["BM_EncodeOurs"];
    if (bare > 0 && pasted > 0)
        std::printf("\nNext with a pasted 3840x2160 frame: %.1f ms; without a screenshot: %.1f ms; "
                    "ratio %.2fx\n", pasted, bare, pasted / bare);
    if (bare > 0 && atOnce > 0)
        std::printf("Paste and Next at once: %.1f ms; ratio %.2fx\n", atOnce, atOnce / bare);
    if (qtDefault > 0 && ours > 0)
        std::printf("Encoding: ours %.0f ms, Qt's default %.0f ms; ratio %.2fx\n", ours, qtDefault,
                    ours / qtDefault);
    // Both sizes come from the same picture, encoded once more outside the benchmarks, so this
    // line is printed whichever of them ran.
    const qsizetype ourSize = kv::PngEncoder::encode(image).size();
    const qsizetype zlib6 = qtPng(image).size();
    std::printf("PNG size: ours %lld bytes, zlib level 6 %lld bytes; ratio %.3fx\n",
                static_cast<long long>(ourSize), static_cast<long long>(zlib6),
                double(ourSize) / double(zlib6));

    // The windows go while the application and the temporary folder still exist; both are
    // destroyed when main returns.
    destroyWindows();
    return 0;
}
