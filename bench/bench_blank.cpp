// Whether a captured 4K frame shows anything, against a plain scan of the same frame: memcmp of
// every row with a row of the frame's first colour, which is what any check of "all one colour"
// has to read:
//   build/bench/bench_blank --benchmark_repetitions=5
#include "picture/BlankPicture.h"

#include "GameFrame.h"
#include "MedianReporter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Keyed by function name and argument, such as "BM_RowScan/0": the reporter's callback fills it
// during the run, and main reads it afterwards to pair the two benchmarks of one frame.
std::map<std::string, double> seconds;

// The polygon spans only x 1900 to 1924 and y 1000 to 1042, and the black pen keeps its outline in
// the background's colour, so few of the 2160 rows differ from plain black.
QImage blackWithPointer()
{
    QImage frame(3840, 2160, QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygon({{1900, 1000}, {1900, 1036}, {1908, 1028}, {1916, 1042}, {1920, 1040}, {1914, 1026}, {1924, 1026}}));
    return frame;
}

QImage oneColour()
{
    QImage frame(3840, 2160, QImage::Format_RGB32);
    frame.fill(QColor(20, 20, 20));
    return frame;
}

// The first call builds all three frames, so it must come after main has made the application. The
// index must be 0 to 2, in the same order as `names`.
const QImage &frame(int which)
{
    static const QImage frames[] = {oneColour(), blackWithPointer(), gameFrame(3840, 2160)};
    return frames[which];
}

const char *const names[] = {"one colour", "black with the pointer", "a game"};

void BM_RowScan(benchmark::State &state)
{
    const QImage &image = frame(int(state.range(0)));
    // Built once outside the timed loop, so a row costs one memcmp of 3840 * 4 = 15360 bytes. This
    // relies on four bytes a pixel.
    const std::vector<quint32> reference(std::size_t(image.width()), reinterpret_cast<const quint32 *>(image.constBits())[0]);
    const std::size_t bytes = std::size_t(image.width()) * 4;
    for (auto _ : state) {
        // Counting equal rows, rather than stopping at the first different one, makes the scan
        // visit every row of every frame.
        int same = 0;
        for (int y = 0; y < image.height(); ++y)
            same += std::memcmp(image.constScanLine(y), reference.data(), bytes) == 0;
        benchmark::DoNotOptimize(same);
    }
    state.SetLabel(names[state.range(0)]);
}

void BM_IsBlank(benchmark::State &state)
{
    const QImage &image = frame(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::BlankPicture::isBlank(image));
    state.SetLabel(names[state.range(0)]);
}

// Both ends of the range count, so the arguments are 0, 1 and 2, one for each frame.
BENCHMARK(BM_RowScan)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsBlank)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The game frame's text needs fonts, and so an application; no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (int i = 0; i < 3; ++i)
        (void)frame(i);
    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
        seconds[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    for (int i = 0; i < 3; ++i) {
        const std::string arg = std::to_string(i);
        const double scan = seconds["BM_RowScan/" + arg];
        const double check = seconds["BM_IsBlank/" + arg];
        // A ratio below 1 means the check beat the scan. The times are in microseconds because
        // both benchmarks set that unit.
        std::printf("3840x2160, %s: blank check %.3f us, row scan %.3f us, ratio %.3fx (blank: %s)\n", names[i], check,
                    scan, check / scan, kv::BlankPicture::isBlank(frame(i)) ? "yes" : "no");
    }
    return 0;
}
