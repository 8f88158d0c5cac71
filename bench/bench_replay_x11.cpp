// Recording a 1280x720 window that draws 30 pictures a second, for 10 s: the program's own
// replay (the focused window followed from the interface thread, read on the capture thread,
// encoded on a thread of lower priority) against `ffmpeg -f x11grab -c:v libx264 -preset
// ultrafast` recording the same area for the same time, in processor time (a ratio, and the
// share of one core). The interface thread's longest stall while recording is measured with a
// 5 ms timer. Run it on an X server of its own:
//   KV_X11_SCREEN=1600x1000x24 tests/x11-session.sh build/bench/bench_replay_x11
#include "ui/ReplaySession.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

namespace {

constexpr int recordSeconds = 10;

// Joins the whole seconds and the microseconds of one reading: 2 s and 500000 µs give 2.5.
double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// User and system time of the whole process, all its threads together, so the capture and encoding
// threads are counted along with the interface thread.
double ownCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The system adds a child's time here only once it has ended and been waited for. A difference of
// two readings therefore holds the children that ended in between; the game window, still running,
// is not in it.
double childrenCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Blocks for up to a minute and returns what the program printed, without the closing newline. A
// program that cannot start gives an empty string.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

struct Game {
    QProcess process;
    QString id;
    QRect area;
};

Game *game = nullptr;
// Set by BM_FfmpegX11Grab and read by BM_Replay; zero means that there is no baseline to divide
// by.
double ffmpegCpu = 0;

void startGame()
{
    game = new Game;
    game->process.start(QStringLiteral(KV_COUNTING_WINDOW),
                        {QStringLiteral("--size"), QStringLiteral("1280x720"), QStringLiteral("--fps"), QStringLiteral("30")});
    // The first line the window's program prints is its id, which the calls below need.
    game->process.waitForReadyRead(20000);
    game->id = QString::fromLatin1(game->process.readLine().trimmed());
    // The replay follows the focused window, so the game must have the focus before recording;
    // --sync waits until it has.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), game->id});
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), game->id});
    // Picks the number after a label of the xwininfo text: "Width: 1280" gives 1280. The sign is
    // allowed for a window partly off the screen, and a label not found gives 0.
    const auto number = [&](const char *label) {
        return QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info).captured(1).toInt();
    };
    game->area = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
}

void BM_FfmpegX11Grab(benchmark::State &state)
{
    for (auto _ : state) {
        const double before = childrenCpu();
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("x11grab"),
                      QStringLiteral("-framerate"), QStringLiteral("30"), QStringLiteral("-video_size"),
                      QStringLiteral("%1x%2").arg(game->area.width()).arg(game->area.height()), QStringLiteral("-i"),
                      QStringLiteral("%1+%2,%3").arg(qEnvironmentVariable("DISPLAY")).arg(game->area.x()).arg(game->area.y()),
                      QStringLiteral("-t"), QString::number(recordSeconds), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                      QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        // The wait also collects the child, without which its time would be absent from the
        // reading below.
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
            const QByteArray why = "ffmpeg did not record: " + ffmpeg.readAllStandardError().trimmed();
            state.SkipWithError(why.constData());
            return;
        }
        ffmpegCpu = childrenCpu() - before;
        // The reported time is the length of the recording; the cost is in the counter, where 5 s
        // of processor time over 10 s gives 0.5 cores.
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
            // restart() returns the milliseconds since the previous tick, so an undisturbed thread
            // shows about 5 and one blocked for 40 ms shows about 40.
            longestStall = std::max(longestStall, sinceTick.restart());
        });
        // Read before start() and again after stop(), so that the cost of setting up and finishing
        // is counted too.
        const double before = ownCpu();
        session.start(std::chrono::seconds(30));
        // Started after session.start() returns, so the time spent in that call is not taken for a
        // stall.
        sinceTick.start();
        ticks.start();
        QEventLoop loop;
        QTimer::singleShot(recordSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        ticks.stop();
        bytesHeld = double(session.status().bufferedBytes);
        session.stop();
        cpu = ownCpu() - before;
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
    startGame();
    benchmark::RunSpecifiedBenchmarks();
    game->process.kill();
    game->process.waitForFinished();
    delete game;
    return 0;
}
