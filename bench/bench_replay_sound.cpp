// Recording a 1280x720 window that draws 30 pictures a second and plays a tone from its own
// process, for 10 s, with its sound: the program's own replay (the window followed from the
// interface thread, its stream found by the window's process, pictures and sound encoded on
// threads of their own) against `ffmpeg -f x11grab … -f pulse …` recording the same area and
// the default output's monitor for the same time, H.264 ultrafast and AAC, in processor time (a
// ratio, and the share of one core). Run it on an X server and a PipeWire of its own, with
// pipewire-pulse for ffmpeg:
//   KV_X11_SCREEN=1600x1000x24 tests/x11-session.sh tests/sound-session.sh $PWD/build/bench/bench_replay_sound
// (the program named by its full path: the sound session runs it in a folder of its own).
#include "RecordedGame.h"
#include "ui/ReplaySession.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace {

using recorded::cpuOf;
using recorded::recordSeconds;

recorded::Game *game = nullptr;
double ffmpegCpu = 0;

void BM_FfmpegX11GrabPulse(benchmark::State &state)
{
    for (auto _ : state) {
        ffmpegCpu = recorded::ffmpegRecording(state, *game,
                                              {QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-i"),
                                               QStringLiteral("@DEFAULT_MONITOR@")},
                                              {QStringLiteral("-c:a"), QStringLiteral("aac")});
        if (ffmpegCpu < 0)
            return;
        state.SetIterationTime(recordSeconds);
    }
    state.counters["cores"] = ffmpegCpu / recordSeconds;
}

void BM_ReplayWithSound(benchmark::State &state)
{
    double cpu = 0;
    double bytesHeld = 0;
    for (auto _ : state) {
        kv::ReplaySession session;
        const double before = cpuOf(RUSAGE_SELF);
        session.start(std::chrono::seconds(30), kv::ReplaySound::Game);
        QEventLoop loop;
        QTimer::singleShot(recordSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const kv::ReplayRecorder::Status status = session.status();
        bytesHeld = double(status.bufferedBytes);
        session.stop();
        cpu = cpuOf(RUSAGE_SELF) - before;
        // A figure without the game's sound would be the pictures' alone.
        if (status.sound != QStringLiteral("звук игры")) {
            const QByteArray why = "the replay did not record the game's sound: " + status.soundProblem.toUtf8();
            state.SkipWithError(why.constData());
            return;
        }
        state.SetIterationTime(recordSeconds);
    }
    state.counters["cores"] = cpu / recordSeconds;
    state.counters["vs_ffmpeg"] = ffmpegCpu > 0 ? cpu / ffmpegCpu : 0;
    state.counters["bytes_held"] = bytesHeld;
}

} // namespace

BENCHMARK(BM_FfmpegX11GrabPulse)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ReplayWithSound)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    game = new recorded::Game({QStringLiteral("--tone"), QStringLiteral("440")});
    benchmark::RunSpecifiedBenchmarks();
    delete game;
    return 0;
}
