// A minute of typing into the bug's description at 10 characters a second, with the draft kept
// and without it, in the same run; with and without a pasted 1920 × 1080 screenshot on screen.
// The minute is played 20 times faster than real time, the draft's interval shortened to match,
// so the keeper writes as often per keystroke as it would: what is measured is the time the
// user-interface thread spends on each keystroke (the draft's hand-over runs inside it), as
// wall-clock time and as the thread's own processor time (which leaves out the time other
// programs on a busy machine take the processor away), and what the keeper writes over the
// minute. Printed at the end: the longest keystroke and the mean one with and without the
// draft, their ratios, and the bytes written per minute.
#include "report/DraftKeeper.h"
#include "report/ReportFile.h"
#include "ui/Unit1.h"

#include "MedianReporter.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int speedUp = 20;
constexpr int keystrokes = 600;
constexpr auto keystrokeGap = std::chrono::microseconds(100000 / speedUp);
constexpr auto draftInterval = std::chrono::milliseconds(1000 / speedUp);

const QString sentence = QStringLiteral(
    "Персонаж проваливается сквозь пол у моста, если прыгнуть с разбега. ");

// A game screenshot compresses poorly: smooth sky over a noisy ground.
QImage screenshot()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 540);
    sky.setColorAt(0, QColor(40, 80, 200));
    sky.setColorAt(1, QColor(200, 220, 255));
    painter.fillRect(0, 0, 1920, 540, sky);
    painter.end();
    QRandomGenerator random(7);
    for (int y = 540; y < 1080; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 1920; ++x)
            line[x] = qRgb(60 + int(random.bounded(40)), 120 + int(random.bounded(40)), 40);
    }
    return image;
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Minute {
    double longestMs = 0;
    double meanMs = 0;
    double longestCpuMs = 0;
    double meanCpuMs = 0;
    qint64 bytes = 0;
    qint64 writes = 0;
};

void press(QWidget *widget, QChar c)
{
    const Qt::Key key = c == u'\n' ? Qt::Key_Return : Qt::Key_unknown;
    const QString text = c == u'\n' ? QStringLiteral("\r") : QString(c);
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QApplication::sendEvent(widget, &up);
}

Minute typeForAMinute(bool draft, bool picture)
{
    QTemporaryDir dir;
    const kv::ReportFile report(dir.filePath(QStringLiteral("index.html")));
    report.writeHeader("<html>\r\n");
    TForm1 form;
    form.draftInterval = draftInterval;
    form.startList(draft ? report : kv::ReportFile(), QStringLiteral("12"));
    form.show();
    QCoreApplication::processEvents();
    if (picture)
        form.Panel1ImageDrop(screenshot());
    form.opisanie->setFocus();

    Minute minute;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < keystrokes; ++i) {
        const Clock::time_point due = start + i * keystrokeGap;
        while (Clock::now() < due) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const QChar c = i % 80 == 79 ? QChar(u'\n') : sentence.at(i % sentence.size());
        const Clock::time_point before = Clock::now();
        const double cpuBefore = threadCpuMs();
        press(form.opisanie, c);
        const double cpu = threadCpuMs() - cpuBefore;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        minute.longestMs = std::max(minute.longestMs, ms);
        minute.meanMs += ms / keystrokes;
        minute.longestCpuMs = std::max(minute.longestCpuMs, cpu);
        minute.meanCpuMs += cpu / keystrokes;
    }
    std::this_thread::sleep_until(start + keystrokes * keystrokeGap);
    if (kv::DraftKeeper *keeper = form.draftKeeper()) {
        const kv::DraftKeeper::Statistics written = keeper->statistics();
        minute.bytes = written.bytesWritten;
        minute.writes = written.writes;
    }
    return minute;
}

void BM_TypingAMinute(benchmark::State &state)
{
    const bool draft = state.range(0) != 0;
    const bool picture = state.range(1) != 0;
    Minute minute;
    for (auto _ : state) {
        minute = typeForAMinute(draft, picture);
        state.SetIterationTime(minute.meanMs * keystrokes / 1000.0);
    }
    state.counters["longest_ms"] = minute.longestMs;
    state.counters["mean_ms"] = minute.meanMs;
    state.counters["longest_cpu_ms"] = minute.longestCpuMs;
    state.counters["mean_cpu_ms"] = minute.meanCpuMs;
    state.counters["bytes_per_min"] = double(minute.bytes);
    state.counters["writes_per_min"] = double(minute.writes);
}

BENCHMARK(BM_TypingAMinute)
    ->ArgNames({"draft", "picture"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::map<std::string, std::map<std::string, double>> results;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
        for (const auto &[name, counter] : run.counters)
            results[run.run_name.args][name] = counter.value;
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const char *picture : {"0", "1"}) {
        const auto without = results[std::string("draft:0/picture:") + picture];
        const auto with = results[std::string("draft:1/picture:") + picture];
        if (without.empty() || with.empty())
            continue;
        const auto line = [&](const char *what, const std::string &counter) {
            std::printf("  %-34s %9.4f ms with the draft, %9.4f ms without, ratio %.2fx\n", what,
                        with.at(counter), without.at(counter), with.at(counter) / without.at(counter));
        };
        std::printf("\n%s (medians of the repetitions):\n",
                    picture[0] == '1' ? "With a pasted 1920x1080 screenshot" : "Text only");
        line("longest keystroke, wall clock:", "longest_ms");
        line("longest keystroke, thread CPU:", "longest_cpu_ms");
        line("mean keystroke, wall clock:", "mean_ms");
        line("mean keystroke, thread CPU:", "mean_cpu_ms");
        std::printf("  draft files written %.0f times, %.0f bytes per minute\n",
                    with.at("writes_per_min"), with.at("bytes_per_min"));
    }
    return 0;
}
