#pragma once

#include "ClipProbe.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

// The sound of a written clip read back with FFmpeg's own programs, as a page's player would
// hear it: mono at 48 kHz, from the audio stream's start (which the edit list places on the
// clip's time line).
namespace ToneProbe {

inline constexpr int rate = 48'000;

struct Sound {
    bool present = false;
    double startSeconds = 0; // of the audio stream, on the clip's time line
    std::vector<float> samples;
};

inline Sound read(const QString &path)
{
    Sound sound;
    QProcess ffprobe;
    ffprobe.start(ClipProbe::tool(QStringLiteral("ffprobe")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                   QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,start_time"), QStringLiteral("-of"),
                   QStringLiteral("default=noprint_wrappers=1"), path});
    if (!ffprobe.waitForFinished(60'000) || ffprobe.exitCode() != 0)
        return sound;
    for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n')) {
        if (line == "codec_name=aac")
            sound.present = true;
        else if (line.startsWith("start_time="))
            sound.startSeconds = line.mid(11).toDouble();
    }
    if (!sound.present)
        return sound;
    QProcess ffmpeg;
    ffmpeg.start(ClipProbe::tool(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
                  QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                  QString::number(rate), QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitCode() != 0)
        return sound;
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    sound.samples.resize(std::size_t(raw.size()) / sizeof(float));
    std::memcpy(sound.samples.data(), raw.constData(), sound.samples.size() * sizeof(float));
    return sound;
}

// The clip's time of the first sample louder than `level`, or -1.
inline double onsetSeconds(const Sound &sound, float level = 0.1f)
{
    for (std::size_t i = 0; i < sound.samples.size(); ++i)
        if (std::abs(sound.samples[i]) > level)
            return sound.startSeconds + double(i) / rate;
    return -1;
}

// The loudest frequency, to 5 Hz, between 50 Hz and 4 kHz in the half second from `fromSeconds`
// (on the clip's time line); 0 when the sound does not reach that far.
inline double peakFrequency(const Sound &sound, double fromSeconds)
{
    const auto first = std::ptrdiff_t((fromSeconds - sound.startSeconds) * rate);
    const std::ptrdiff_t count = rate / 2;
    if (first < 0 || first + count > std::ptrdiff_t(sound.samples.size()))
        return 0;
    double best = 0;
    double loudest = -1;
    for (double frequency = 50; frequency <= 4000; frequency += 5) {
        double re = 0;
        double im = 0;
        const double step = 2 * std::numbers::pi * frequency / rate;
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            re += sound.samples[std::size_t(first + i)] * std::cos(step * double(i));
            im += sound.samples[std::size_t(first + i)] * std::sin(step * double(i));
        }
        if (re * re + im * im > loudest) {
            loudest = re * re + im * im;
            best = frequency;
        }
    }
    return best;
}

} // namespace ToneProbe
