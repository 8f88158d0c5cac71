/*
 * Runs the ffprobe and ffmpeg programs on a clip and turns their output into values a test can
 * compare. probe() needs two runs in order, because the raw pictures from ffmpeg carry no
 * dimensions and can be cut apart only by the size ffprobe gave. pictureTimes() is a separate run
 * whose list matches probe()'s frames by index. Failures are not thrown: they show as empty or
 * partly filled results.
 */
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>

// A written clip's pictures read back as a page's player shows them.
namespace ClipProbe {

// What is left at its default was not read: `frames` is empty when either program fails, while
// `size` and `seconds` may still be filled when only ffmpeg did.
struct Pictures {
    QSize size;
    double seconds = 0;
    QList<QImage> frames;
};

// Gives an empty string when the program is not on PATH.
inline QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

// Reads the clip back with FFmpeg's own programs: size and duration, then every picture as
// it is stored (no pictures repeated or left out to make a constant rate).
inline Pictures probe(const QString &path)
{
    Pictures result;
    QProcess ffprobe;
    ffprobe.start(tool(QStringLiteral("ffprobe")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                   QStringLiteral("-show_entries"), QStringLiteral("stream=width,height:format=duration"),
                   QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), path});
    // waitForFinished() is also false when the program did not start, so a missing ffprobe ends
    // here too.
    if (!ffprobe.waitForFinished(60'000) || ffprobe.exitCode() != 0)
        return result;
    for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        // Lines look like "width=640"; the empty piece after the last newline has no "=" and is
        // skipped.
        if (pair.size() != 2)
            continue;
        if (pair[0] == "width")
            result.size.setWidth(pair[1].toInt());
        else if (pair[0] == "height")
            result.size.setHeight(pair[1].toInt());
        else if (pair[0] == "duration")
            result.seconds = pair[1].toDouble();
    }
    QProcess ffmpeg;
    ffmpeg.start(tool(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-fps_mode"),
                  QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("bgra"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0)
        return result;
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    // Four bytes a pixel in bgra: a 640x480 picture takes 1,228,800 bytes.
    const qsizetype frameBytes = qsizetype(result.size.width()) * result.size.height() * 4;
    // A frameBytes of 0 would never move `at` and the loop would not end. A tail shorter than a
    // whole picture is left out.
    for (qsizetype at = 0; frameBytes > 0 && at + frameBytes <= raw.size(); at += frameBytes)
        result.frames += QImage(reinterpret_cast<const uchar *>(raw.constData() + at), result.size.width(),
                                result.size.height(), QImage::Format_ARGB32)
                             .copy();
    return result;
}

// When each picture is shown, in seconds on the clip's time line, in the order of probe()'s.
inline QList<double> pictureTimes(const QString &path)
{
    QList<double> times;
    QProcess ffprobe;
    ffprobe.start(tool(QStringLiteral("ffprobe")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                   QStringLiteral("-show_entries"), QStringLiteral("frame=best_effort_timestamp_time"),
                   QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    // An empty list means that ffprobe failed or that it found no pictures.
    if (!ffprobe.waitForFinished(60'000) || ffprobe.exitCode() != 0)
        return times;
    for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            times += line.trimmed().toDouble();
    return times;
}

} // namespace ClipProbe
