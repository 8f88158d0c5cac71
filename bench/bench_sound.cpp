// The replay's sound: the processor time of encoding 30 s of 48 kHz stereo into the ring, as the
// recorder's sound thread does, against `ffmpeg -f f32le -ar 48000 -ac 2 -i - -c:a aac -f null -`
// encoding the same samples with the same encoder, alternated in one run. Printed at the end:
// both medians (processor seconds) and the ratio, and the share of one core per second of play.
#include "MedianReporter.h"
#include "replay/PacketRing.h"
#include "replay/SoundEncoder.h"

#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int rate = 48'000, channels = 2, seconds = 30, chunkFrames = 1024;

std::vector<double> program, ffmpeg;

// A tone that wanders, so that the encoder has something to do.
const std::vector<float> &samples()
{
    static const std::vector<float> all = [] {
        std::vector<float> s(std::size_t(rate) * seconds * channels);
        for (std::size_t i = 0; i < s.size() / channels; ++i) {
            const double t = double(i) / rate;
            const auto v = float(0.4 * std::sin(2 * std::numbers::pi * (440 + 200 * std::sin(t)) * t));
            s[i * channels] = v;
            s[i * channels + 1] = -v;
        }
        return s;
    }();
    return all;
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_ProgramSound(benchmark::State &state)
{
    const std::vector<float> &all = samples();
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        kv::SoundEncoder encoder(rate, channels);
        kv::PacketRing ring(std::int64_t(seconds) * 1'000'000, 256 << 20);
        ring.startSound(rate, channels, encoder.extradata());
        for (std::size_t at = 0; at < all.size(); at += chunkFrames * channels) {
            kv::SoundChunk chunk;
            chunk.samples.assign(all.begin() + std::ptrdiff_t(at),
                                 all.begin() + std::ptrdiff_t(std::min(all.size(), at + chunkFrames * channels)));
            for (kv::EncodedPacket &packet : encoder.encode(chunk, std::int64_t(at / channels) * 1'000'000 / rate))
                ring.appendSound(std::move(packet));
        }
        program.push_back(cpuSeconds(RUSAGE_SELF) - before);
        benchmark::DoNotOptimize(ring.heldBytes());
    }
}

void BM_FfmpegSound(benchmark::State &state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (tool.isEmpty()) {
        state.SkipWithError("no ffmpeg");
        return;
    }
    const std::vector<float> &all = samples();
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        QProcess process;
        process.start(tool, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("f32le"),
                             QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-ac"), QString::number(channels),
                             QStringLiteral("-i"), QStringLiteral("-"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        process.waitForStarted();
        process.write(reinterpret_cast<const char *>(all.data()), qint64(all.size() * sizeof(float)));
        process.closeWriteChannel();
        process.waitForFinished(120'000);
        ffmpeg.push_back(cpuSeconds(RUSAGE_CHILDREN) - before);
    }
}

} // namespace

BENCHMARK(BM_ProgramSound)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_FfmpegSound)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &) {});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = median(program), theirs = median(ffmpeg);
    std::printf("sound, 30 s: program %.3f s, ffmpeg %.3f s of processor time, ratio %.2f; %.2f%% of a core\n", ours,
                theirs, ours / theirs, 100 * ours / seconds);
    return 0;
}
