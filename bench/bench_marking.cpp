// The marking window on a 3840 x 2160 screenshot, on a 1920 x 1080 screen:
//  - opening it from the screenshot as the bug entry window holds it (full decode, window,
//    first paint) against decoding the PNG alone, with Qt's reader and with our picture layer;
//  - each repaint while a rectangle is dragged over the whole picture, fitted and at real
//    size: median and worst, against the 16 ms of a 60 Hz frame;
//  - a zoom step to 8x (Ctrl++ from 6.4x, the view's middle kept, one screen drawn) against a
//    zoom step to real size (from 0.8x) and against repainting the view at real size afresh:
//    each draws one screen, so their ratio shows whether a step costs more when zoomed in;
//  - an 8000 x 8000 picture zoomed in 20 steps from fitted and out again: the longest step,
//    and how far the peak resident memory rose above the picture.
//
//   bench_marking [--benchmark_min_time=1]

#include "picture/Picture.h"
#include "widgets/marking/MarkingWindow.h"
#include "widgets/marking/PicturePixels.h"
#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *const shotPath = "/tmp/kv-bench-marking-3840x2160.png";
const char *const screenConfig = "/tmp/kv-bench-marking-screen.json";

// A game frame's worth of detail: shading, shapes, text and some noise, so the PNG compresses
// like a real screenshot rather than like a flat fill.
void makeScreenshot()
{
    if (QFile::exists(QString::fromLatin1(shotPath)))
        return;
    QImage image(3840, 2160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int((quint32(x * 2654435761u) ^ quint32(y * 40503u)) >> 28);
            line[x] = qRgb((x / 16 + noise) & 255, (y / 9 + noise) & 255, ((x + y) / 24) & 255);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 180, 200));
        painter.drawEllipse(QPoint((i * 613) % 3840, (i * 389) % 2160), 40 + i * 3, 30 + i * 2);
    }
    QFont font;
    font.setPixelSize(28);
    painter.setFont(font);
    for (int row = 0; row < 40; ++row)
        painter.drawText(40, 60 + row * 52, QStringLiteral("Игрок %1: урон 1234, здоровье 87/100, позиция (%2, %3)").arg(row).arg(row * 7).arg(row * 13));
    painter.end();
    image.save(QString::fromLatin1(shotPath), "PNG");
}

void decodeWithQt(benchmark::State &state)
{
    for (auto _ : state) {
        QImageReader reader(QString::fromLatin1(shotPath));
        QImage image = reader.read();
        benchmark::DoNotOptimize(image.constBits());
        state.PauseTiming();
        image = QImage();
        state.ResumeTiming();
    }
}

// The bug entry window holds the screenshot as loaded for its preview, kept compressed; the
// full decode happens when the picture is first drawn at its own size. Each run takes a
// freshly loaded picture, so no decoded copy is left over from the run before.
void decodeWithPictureLayer(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<kv::Picture> picture = kv::Picture::load(QString::fromLatin1(shotPath));
        state.ResumeTiming();
        QImage pixels = kv::picturePixels(*picture);
        benchmark::DoNotOptimize(pixels.constBits());
        state.PauseTiming();
        pixels = QImage();
        picture.reset();
        state.ResumeTiming();
    }
}

// Every case lets its pictures go outside the timing: freeing them is no part of decoding or
// of opening.
// What F2 costs the tester: the screenshot decoded whole, the window built, shown and painted.
void openMarkingWindow(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<kv::Picture> picture = kv::Picture::load(QString::fromLatin1(shotPath));
        state.ResumeTiming();
        auto window = std::make_unique<kv::MarkingWindow>(kv::picturePixels(*picture), QList<kv::Mark>());
        window->show();
        window->canvas()->repaint();
        QCoreApplication::processEvents();
        // Closing the window and letting the pictures go is not part of opening.
        state.PauseTiming();
        window.reset();
        picture.reset();
        state.ResumeTiming();
    }
}

struct DragFigures {
    double median, worst, cpuMedian, cpuWorst;
};
std::map<std::string, DragFigures> dragFigures;

// The processor time of this thread alone: on a machine shared with other work, a frame's
// wall time also holds the time the thread waited for a processor.
double threadCpuMillis()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Each step moves the pointer and then lets the event loop repaint and flush what changed,
// as one frame on screen. The time of every step is kept; the median and the worst are
// reported in milliseconds.
void dragRectangle(benchmark::State &state)
{
    const bool realSize = state.range(0) != 0;
    const std::shared_ptr<kv::Picture> picture = kv::Picture::load(QString::fromLatin1(shotPath));
    kv::MarkingWindow window(kv::picturePixels(*picture), {});
    window.show();
    if (realSize)
        window.canvas()->setZoom(1);
    QCoreApplication::processEvents();
    QWidget *canvas = window.canvas();
    const QSize size = canvas->size();
    const int steps = 120;
    std::vector<double> frames;
    std::vector<double> cpuFrames;
    for (auto _ : state) {
        const QPoint from(size.width() / 20, size.height() / 20);
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QCoreApplication::processEvents();
        for (int i = 1; i <= steps; ++i) {
            const QPoint to = from + QPoint(int(qint64(size.width()) * 9 / 10 * i / steps),
                                           int(qint64(size.height()) * 9 / 10 * i / steps));
            if (realSize)
                window.scrollArea()->ensureVisible(to.x(), to.y(), 10, 10);
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = threadCpuMillis();
            QTest::mouseMove(canvas, to);
            QCoreApplication::processEvents();
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
            cpuFrames.push_back(threadCpuMillis() - cpuStart);
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, from);
        window.undo();
        QCoreApplication::processEvents();
    }
    std::sort(frames.begin(), frames.end());
    std::sort(cpuFrames.begin(), cpuFrames.end());
    const DragFigures figures{frames[frames.size() / 2], frames.back(), cpuFrames[cpuFrames.size() / 2],
                              cpuFrames.back()};
    state.counters["median_ms"] = figures.median;
    state.counters["worst_ms"] = figures.worst;
    state.counters["cpu_worst_ms"] = figures.cpuWorst;
    dragFigures[realSize ? "real size" : "fitted"] = figures;
}

// The marking window on the screenshot, shown and settled at `zoom`.
std::unique_ptr<kv::MarkingWindow> zoomedWindow(const QImage &picture, qreal zoom)
{
    auto window = std::make_unique<kv::MarkingWindow>(picture, QList<kv::Mark>());
    window->show();
    QCoreApplication::processEvents();
    window->canvas()->setZoom(zoom);
    QCoreApplication::processEvents();
    return window;
}

// One step from `from` by Ctrl++ (factor 1.25) to `from` * 1.25 with the view drawn; each run
// starts from the same view.
void zoomStep(benchmark::State &state, qreal from)
{
    const std::shared_ptr<kv::Picture> picture = kv::Picture::load(QString::fromLatin1(shotPath));
    const auto window = zoomedWindow(kv::picturePixels(*picture), from);
    QWidget *view = window->scrollArea()->viewport();
    for (auto _ : state) {
        state.PauseTiming();
        window->canvas()->setZoom(from);
        window->scrollArea()->horizontalScrollBar()->setValue(window->scrollArea()->horizontalScrollBar()->maximum() / 2);
        window->scrollArea()->verticalScrollBar()->setValue(window->scrollArea()->verticalScrollBar()->maximum() / 2);
        view->repaint();
        state.ResumeTiming();
        window->zoomBy(1.25);
        view->repaint();
    }
}

void zoomStepTo8x(benchmark::State &state)
{
    zoomStep(state, 6.4);
}

void zoomStepToRealSize(benchmark::State &state)
{
    zoomStep(state, 0.8);
}

// The view at real size painted again from the picture, as after a change of screen: the
// least one screen's drawing costs.
void repaintAtRealSize(benchmark::State &state)
{
    const std::shared_ptr<kv::Picture> picture = kv::Picture::load(QString::fromLatin1(shotPath));
    const auto window = zoomedWindow(kv::picturePixels(*picture), 1);
    QWidget *view = window->scrollArea()->viewport();
    for (auto _ : state) {
        state.PauseTiming();
        // Another scale and back drops the tiles kept, so the view is drawn from the picture.
        window->canvas()->setZoom(0.5);
        view->repaint();
        window->canvas()->setZoom(1);
        state.ResumeTiming();
        view->repaint();
    }
}

qint64 memoryFigure(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

struct HugeZoomFigures {
    double longest = 0, longestCpu = 0, median = 0;
    qint64 peakAbovePicture = -1;
    qreal widest = 0;
};
HugeZoomFigures hugeZoom;

// Opening is not a step: the first drawing of the fitted view is left out.
void zoomHugePicture(benchmark::State &state)
{
    for (auto _ : state) {
        QImage picture(8000, 8000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgb(x & 255, y & 255, ((x + y) >> 6) & 255);
        }
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        const bool reset = refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
        refs.close();
        const qint64 start = memoryFigure("VmRSS:");
        std::vector<double> steps;
        double longestCpu = 0;
        {
            kv::MarkingWindow window(picture, {});
            window.show();
            window.scrollArea()->viewport()->repaint();
            QCoreApplication::processEvents();
            for (const qreal factor : {1.25, 0.8}) {
                for (int i = 0; i < 20; ++i) {
                    QElapsedTimer timer;
                    timer.start();
                    const double cpuStart = threadCpuMillis();
                    window.zoomBy(factor);
                    window.scrollArea()->viewport()->repaint();
                    QCoreApplication::processEvents();
                    steps.push_back(double(timer.nsecsElapsed()) / 1e6);
                    longestCpu = std::max(longestCpu, threadCpuMillis() - cpuStart);
                    hugeZoom.widest = std::max(hugeZoom.widest, window.canvas()->zoom());
                }
            }
        }
        hugeZoom.peakAbovePicture = reset ? memoryFigure("VmHWM:") - start : -1;
        std::sort(steps.begin(), steps.end());
        hugeZoom.longest = steps.back();
        hugeZoom.median = steps[steps.size() / 2];
        hugeZoom.longestCpu = longestCpu;
        state.counters["longest_step_ms"] = hugeZoom.longest;
        state.counters["peak_above_picture_MB"] = double(hugeZoom.peakAbovePicture) / (1 << 20);
    }
}

} // namespace

BENCHMARK(decodeWithQt)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeWithPictureLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(openMarkingWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(dragRectangle)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(zoomStepTo8x)->Unit(benchmark::kMillisecond);
BENCHMARK(zoomStepToRealSize)->Unit(benchmark::kMillisecond);
BENCHMARK(repaintAtRealSize)->Unit(benchmark::kMillisecond);
BENCHMARK(zoomHugePicture)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) {
        if (FILE *file = std::fopen(screenConfig, "w")) {
            std::fputs(R"({"screens":[{"name":"bench","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})", file);
            std::fclose(file);
        }
        setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + screenConfig).c_str(), 1);
    }
    QApplication app(argc, argv);
    makeScreenshot();
    benchmark::Initialize(&argc, argv);

    std::map<std::string, double> times;
    std::map<std::string, double> cpu;
    MedianReporter reporter([&](const benchmark::BenchmarkReporter::Run &run) {
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double qt = times["decodeWithQt"];
    const double layer = times["decodeWithPictureLayer"];
    const double open = times["openMarkingWindow"];
    if (qt > 0 && open > 0) {
        std::printf("\nopening the marking window / decoding with Qt's reader: %.2f wall, %.2f processor (at most 1.5)\n",
                    open / qt, cpu["openMarkingWindow"] / cpu["decodeWithQt"]);
        if (layer > 0)
            std::printf("opening the marking window / decoding with the picture layer: %.2f wall, %.2f processor\n",
                        open / layer, cpu["openMarkingWindow"] / cpu["decodeWithPictureLayer"]);
    }
    for (const auto &[name, f] : dragFigures)
        std::printf("dragging a rectangle, %s: repaint median %.2f ms, worst %.2f ms (processor: %.2f, %.2f); "
                    "worst / 16 ms = %.2f\n",
                    name.c_str(), f.median, f.worst, f.cpuMedian, f.cpuWorst, f.worst / 16.0);
    const double step8 = times["zoomStepTo8x"];
    const double step1 = times["zoomStepToRealSize"];
    const double repaint1 = times["repaintAtRealSize"];
    if (step8 > 0 && step1 > 0 && repaint1 > 0)
        std::printf("zoom step to 8x / zoom step to real size: %.2f wall, %.2f processor (at most 1.5); "
                    "/ repainting at real size: %.2f wall, %.2f processor\n",
                    step8 / step1, cpu["zoomStepTo8x"] / cpu["zoomStepToRealSize"], step8 / repaint1,
                    cpu["zoomStepTo8x"] / cpu["repaintAtRealSize"]);
    if (hugeZoom.longest > 0)
        std::printf("8000 x 8000, 20 steps in (to %.2fx) and 20 out: longest step %.1f ms (processor %.1f), "
                    "median %.1f ms; peak memory %.0f MB above the picture (at most 200)\n",
                    hugeZoom.widest, hugeZoom.longest, hugeZoom.longestCpu, hugeZoom.median,
                    double(hugeZoom.peakAbovePicture) / (1 << 20));
    return 0;
}
