// Recording a 1280x720 window that draws 30 pictures a second, for 10 s: the program's own
// replay (the focused window followed from the interface thread, read on the capture thread,
// encoded on a thread of lower priority) against `ffmpeg -f x11grab -c:v libx264 -preset
// ultrafast` recording the same area for the same time, in processor time (a ratio, and the
// share of one core). The interface thread's longest stall while recording is measured with a
// 5 ms timer. Run it on an X server of its own:
//   KV_X11_SCREEN=1600x1000x24 tests/x11-session.sh build/bench/bench_replay_x11
#include "RecordedGame.h"
#include "ui/ReplaySession.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

using recorded::cpuOf;
using recorded::recordSeconds;

recorded::Game *game = nullptr;
// Set by BM_FfmpegX11Grab and read by BM_Replay; zero means that there is no baseline to divide
// by.
double ffmpegCpu = 0;

void BM_FfmpegX11Grab(benchmark::State &state)
{
    for (auto _ : state) {
        ffmpegCpu = recorded::ffmpegRecording(state, *game);
        if (ffmpegCpu < 0)
            return;
        state.SetIterationTime(recordSeconds);
    }
    state.counters["cores"] = ffmpegCpu / recordSeconds;
}

void BM_Replay(benchmark::State &state)
{
    double cpu = 0;
    qint64 longestStall = 0;
    double bytesHeld = 0;
    for (auto _ : state) {
        kv::ReplaySession session;
        QElapsedTimer sinceTick;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.restart());
        });
        const double before = cpuOf(RUSAGE_SELF);
        session.start(std::chrono::seconds(30));
        sinceTick.start();
        ticks.start();
        QEventLoop loop;
        QTimer::singleShot(recordSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        ticks.stop();
        bytesHeld = double(session.status().bufferedBytes);
        session.stop();
        cpu = cpuOf(RUSAGE_SELF) - before;
        state.SetIterationTime(recordSeconds);
    }
    state.counters["cores"] = cpu / recordSeconds;
    state.counters["vs_ffmpeg"] = ffmpegCpu > 0 ? cpu / ffmpegCpu : 0;
    state.counters["longest_stall_ms"] = double(longestStall);
    state.counters["bytes_held"] = bytesHeld;
}

} // namespace

// Benchmarks run in the order they are registered: ffmpeg goes first, as the replay's ratio needs
// its result.
BENCHMARK(BM_FfmpegX11Grab)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Replay)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    game = new recorded::Game;
    benchmark::RunSpecifiedBenchmarks();
    delete game;
    return 0;
}
