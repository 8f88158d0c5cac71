#pragma once

// The game the replay benchmarks record, the counting window at 1280x720 and 30 pictures a
// second with the focus, and ffmpeg recording the same area: the baseline of the same run, in
// processor time.

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <sys/time.h>

namespace recorded {

constexpr int recordSeconds = 10;

// RUSAGE_SELF or RUSAGE_CHILDREN, user and system time together.
inline double cpuOf(int who)
{
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline QString run(const QString &program, const QStringList &arguments)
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

    // The counting window with `more` of its options, shown and given the focus.
    explicit Game(const QStringList &more = {})
    {
        process.start(QStringLiteral(KV_COUNTING_WINDOW),
                      QStringList{QStringLiteral("--size"), QStringLiteral("1280x720"), QStringLiteral("--fps"),
                                  QStringLiteral("30")}
                          + more);
        process.waitForReadyRead(20000);
        id = QString::fromLatin1(process.readLine().trimmed());
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const auto number = [&](const char *label) {
            return QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info).captured(1).toInt();
        };
        area = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    }

    ~Game()
    {
        process.kill();
        process.waitForFinished();
    }
};

// ffmpeg's x11grab of the game's area for recordSeconds into libx264 ultrafast, with `sound`
// (its inputs and codec) beside the pictures: its processor time, or a negative one after the
// benchmark was told why ffmpeg failed.
inline double ffmpegRecording(benchmark::State &state, const Game &game, const QStringList &soundInput = {},
                              const QStringList &soundCodec = {})
{
    const double before = cpuOf(RUSAGE_CHILDREN);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("x11grab"),
                             QStringLiteral("-framerate"), QStringLiteral("30"), QStringLiteral("-video_size"),
                             QStringLiteral("%1x%2").arg(game.area.width()).arg(game.area.height()), QStringLiteral("-i"),
                             QStringLiteral("%1+%2,%3").arg(qEnvironmentVariable("DISPLAY")).arg(game.area.x()).arg(game.area.y())}
                     + soundInput
                     + QStringList{QStringLiteral("-t"), QString::number(recordSeconds), QStringLiteral("-c:v"),
                                   QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast")}
                     + soundCodec + QStringList{QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        const QByteArray why = "ffmpeg did not record: " + ffmpeg.readAllStandardError().trimmed();
        state.SkipWithError(why.constData());
        return -1;
    }
    return cpuOf(RUSAGE_CHILDREN) - before;
}

} // namespace recorded
