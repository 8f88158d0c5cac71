// Recording a 1280x720 window that draws 30 pictures a second and plays a tone from its own
// process, for 10 s, with its sound: the program's own replay (the window followed from the
// interface thread, its stream found by the window's process, pictures and sound encoded on
// threads of their own) against `ffmpeg -f x11grab … -f pulse …` recording the same area and
// the default output's monitor for the same time, H.264 ultrafast and AAC, in processor time (a
// ratio, and the share of one core). Run it on an X server and a PipeWire of its own, with
// pipewire-pulse for ffmpeg:
//   KV_X11_SCREEN=1600x1000x24 tests/x11-session.sh tests/sound-session.sh $PWD/build/bench/bench_replay_sound
// (the program named by its full path: the sound session runs it in a folder of its own).
#include "ui/ReplaySession.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>

#include <sys/resource.h>
#include <sys/time.h>

namespace {

constexpr int recordSeconds = 10;

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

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
double ffmpegCpu = 0;

void startGame()
{
    game = new Game;
    game->process.start(QStringLiteral(KV_COUNTING_WINDOW),
                        {QStringLiteral("--size"), QStringLiteral("1280x720"), QStringLiteral("--fps"), QStringLiteral("30"),
                         QStringLiteral("--tone"), QStringLiteral("440")});
    game->process.waitForReadyRead(20000);
    game->id = QString::fromLatin1(game->process.readLine().trimmed());
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), game->id});
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), game->id});
    const auto number = [&](const char *label) {
        return QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info).captured(1).toInt();
    };
    game->area = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
}

void BM_FfmpegX11GrabPulse(benchmark::State &state)
{
    for (auto _ : state) {
        const double before = cpuOf(RUSAGE_CHILDREN);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("x11grab"),
                      QStringLiteral("-framerate"), QStringLiteral("30"), QStringLiteral("-video_size"),
                      QStringLiteral("%1x%2").arg(game->area.width()).arg(game->area.height()), QStringLiteral("-i"),
                      QStringLiteral("%1+%2,%3").arg(qEnvironmentVariable("DISPLAY")).arg(game->area.x()).arg(game->area.y()),
                      QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-i"), QStringLiteral("@DEFAULT_MONITOR@"),
                      QStringLiteral("-t"), QString::number(recordSeconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                      QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                      QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
            const QByteArray why = "ffmpeg did not record: " + ffmpeg.readAllStandardError().trimmed();
            state.SkipWithError(why.constData());
            return;
        }
        ffmpegCpu = cpuOf(RUSAGE_CHILDREN) - before;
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
    startGame();
    benchmark::RunSpecifiedBenchmarks();
    game->process.kill();
    game->process.waitForFinished();
    delete game;
    return 0;
}
