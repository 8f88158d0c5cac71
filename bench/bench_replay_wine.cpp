// The Windows replay's recorder under wine (tests/replay_recording.exe: the window read from the
// screen with BitBlt, encoded with the SDK's libx264) recording a 1280x720 window of the
// Windows build that draws 30 pictures a second, for 10 s, against `ffmpeg -f x11grab -c:v
// libx264 -preset ultrafast` of the host recording the same window's area on the same X server
// for the same time, in processor time (a ratio, and the share of one core). The wine program's
// time is measured as the host sees it (the process with its start and its clip's writing) and as
// it reports for its recording alone. Debian's ffmpeg has no gdigrab, so the host's x11grab is
// the baseline. Run it with scripts/test-windows' setting: an X server with a window manager,
// a wine prefix with a persistent wineserver, and the Windows build:
//   KV_WINDOWS_TESTS=build/windows/tree/tests KV_SDK=~/.cache/kvetchpad/win64-sdk-… \
//   WINEPREFIX=… DISPLAY=… build/bench/bench_replay_wine
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>
#include <sys/time.h>

namespace {

constexpr int recordSeconds = 10;

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double childrenCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QProcessEnvironment wineEnvironment(const QString &platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString sdk = qEnvironmentVariable("KV_SDK");
    const QString runtime =
        QFileInfo(run(QStringLiteral("x86_64-w64-mingw32-g++-posix"), {QStringLiteral("-print-libgcc-file-name")})).path();
    environment.insert(QStringLiteral("WINEPATH"), QStringList{sdk + QStringLiteral("/qt6/bin"), sdk + QStringLiteral("/deps/bin"),
                                                                QStringLiteral("/usr/x86_64-w64-mingw32/lib"), runtime}
                                                       .join(u';'));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), sdk + QStringLiteral("/qt6/plugins"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!environment.contains(QStringLiteral("WINEDEBUG")))
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    return environment;
}

QString tool(const QString &name)
{
    return QDir(qEnvironmentVariable("KV_WINDOWS_TESTS")).filePath(name);
}

struct Game {
    QProcess process;
    QString window; // the HWND
    QRect area;     // of its X window on the screen
};

Game *game = nullptr;
double ffmpegCpu = 0;

bool startGame()
{
    game = new Game;
    game->process.setProcessEnvironment(wineEnvironment(QStringLiteral("windows")));
    game->process.start(QStringLiteral("wine"), {tool(QStringLiteral("counting_window.exe")), QStringLiteral("--size"),
                                                 QStringLiteral("1280x720"), QStringLiteral("--fps"), QStringLiteral("30")});
    for (int i = 0; i < 300 && !game->process.canReadLine(); ++i)
        game->process.waitForReadyRead(100);
    game->window = QString::fromLatin1(game->process.readLine().trimmed());
    const QString id = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                       QStringLiteral("^counting window$")})
                           .section(u'\n', 0, 0);
    if (game->window.isEmpty() || id.isEmpty())
        return false;
    run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), id, QStringLiteral("0"), QStringLiteral("0")});
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const auto number = [&](const char *label) {
        return QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info).captured(1).toInt();
    };
    game->area = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    return game->area.width() > 0;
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
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
            const QByteArray why = "ffmpeg did not record: " + ffmpeg.readAllStandardError().trimmed();
            state.SkipWithError(why.constData());
            return;
        }
        ffmpegCpu = childrenCpu() - before;
        state.SetIterationTime(recordSeconds);
    }
    state.counters["cores"] = ffmpegCpu / recordSeconds;
}

void BM_ReplayUnderWine(benchmark::State &state)
{
    double hostCpu = 0;
    double recordingCpu = 0;
    QTemporaryDir folder;
    for (auto _ : state) {
        const double before = childrenCpu();
        QProcess recorder;
        recorder.setProcessEnvironment(wineEnvironment(QStringLiteral("minimal")));
        recorder.start(QStringLiteral("wine"),
                       {tool(QStringLiteral("replay_recording.exe")), QStringLiteral("--window"), game->window,
                        QStringLiteral("--length"), QStringLiteral("30"), QStringLiteral("--seconds"),
                        QString::number(recordSeconds), QStringLiteral("--out"),
                        QStringLiteral("Z:") + folder.filePath(QStringLiteral("clip.mp4")).replace(u'/', u'\\')});
        if (!recorder.waitForFinished(120000) || recorder.exitCode() != 0) {
            const QByteArray why = "the recorder did not record: " + recorder.readAllStandardError().trimmed();
            state.SkipWithError(why.constData());
            return;
        }
        hostCpu = childrenCpu() - before;
        const auto line = QRegularExpression(QStringLiteral("cpu ([0-9.]+)")).match(QString::fromLatin1(recorder.readAllStandardOutput()));
        recordingCpu = line.captured(1).toDouble();
        state.SetIterationTime(recordSeconds);
    }
    state.counters["cores"] = hostCpu / recordSeconds;
    state.counters["vs_ffmpeg"] = ffmpegCpu > 0 ? hostCpu / ffmpegCpu : 0;
    state.counters["recording_cores"] = recordingCpu / recordSeconds;
    state.counters["recording_vs_ffmpeg"] = ffmpegCpu > 0 ? recordingCpu / ffmpegCpu : 0;
}

} // namespace

BENCHMARK(BM_FfmpegX11Grab)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ReplayUnderWine)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("KV_WINDOWS_TESTS") || qEnvironmentVariableIsEmpty("KV_SDK")
        || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_replay_wine: KV_WINDOWS_TESTS, KV_SDK and DISPLAY are needed\n");
        return 2;
    }
    if (!startGame()) {
        std::fprintf(stderr, "bench_replay_wine: the counting window did not show under wine\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    game->process.kill();
    game->process.waitForFinished(20000);
    delete game;
    return 0;
}
