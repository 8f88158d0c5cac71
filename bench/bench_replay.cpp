// The replay clip's costs at 1280 x 720 and 30 pictures a second, with a panning game picture
// so that the encoder works as it would during play:
//  - memory: the growth of the resident set while 30 s are encoded into the ring, against the
//    encoded bytes the ring then holds (counters: the ratio, and the excess in MB);
//  - saving: the 30 s clip written as MP4 by the program against
//    `ffmpeg -y -loglevel error -i clip.mp4 -c copy -movflags +faststart out.mp4` of the same
//    packets, alternated in one run (printed at the end: both medians and the ratio);
//  - saving with the blur: the 30 s clip written anew with two blur regions of a screenshot on
//    every picture, against `ffmpeg -i clip.mp4 -vf drawbox=… -c:v libx264 -preset ultrafast
//    -tune zerolatency` re-encoding it with a box filled in, alternated likewise. The goal is
//    2 s on 2 cores: run it under `taskset -c 0,1`.
// The processor time spent encoding, per second of play (the share of one core), is a counter too.
#include "FrameCounter.h"
#include "GameFrame.h"
#include "MedianReporter.h"
#include "replay/ClipEncoder.h"
#include "replay/ClipRewriter.h"
#include "replay/ClipWriter.h"
#include "replay/PacketRing.h"
#include "replay/ReplayRecorder.h"
#include "widgets/marking/FrameBlur.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int width = 1280, height = 720, rate = 30, seconds = 30;

QTemporaryDir *folder = nullptr;
std::optional<kv::ReplayClip> clip;
std::vector<double> program, ffmpeg, blurred, reencoded;

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double timed(const std::function<void()> &step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_BufferMemory(benchmark::State &state)
{
    // Wider than the window, so that each picture shows it panned a little further.
    const QImage world = gameFrame(width + 256, height);
    for (auto _ : state) {
        clip.reset();
        const double before = residentMegabytes();
        double encoding = 0;
        kv::ReplaySettings settings;
        kv::ClipEncoder encoder(QSize(width, height), settings.bitsPerSecond, rate);
        kv::PacketRing ring(std::int64_t(seconds) * 1'000'000, settings.maxBytes);
        ring.startRecording(encoder.videoSize(), encoder.extradata());
        // A few seconds more than the ring keeps, so that it has dropped from its front.
        for (int i = 0; i < (seconds + 3) * rate; ++i) {
            QImage frame = world.copy((i * 4) % 256, 0, width, height);
            QPainter painter(&frame);
            FrameCounter::draw(painter, frame.size(), i);
            painter.end();
            const double cpuBefore = processCpuSeconds();
            for (kv::EncodedPacket &packet : encoder.encode(frame, std::int64_t(i) * 1'000'000 / rate))
                ring.append(std::move(packet));
            ring.setLastFrame(frame);
            encoding += processCpuSeconds() - cpuBefore;
        }
        const double grown = residentMegabytes() - before;
        const double held = double(ring.heldBytes()) / (1 << 20);
        state.counters["held_MB"] = held;
        state.counters["rss_growth_MB"] = grown;
        state.counters["ratio"] = grown / held;
        state.counters["excess_MB"] = grown - held;
        // Processor time of the encoder's threads per second of play: the share of one core.
        state.counters["encoder_cores"] = encoding / (seconds + 3);
        clip = ring.clip(std::int64_t(seconds + 3) * 1'000'000);
    }
}

BENCHMARK(BM_BufferMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveAgainstFfmpeg(benchmark::State &state)
{
    const QString ffmpegPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpegPath.isEmpty()) {
        state.SkipWithError("ffmpeg is missing: no baseline (scripts/install-deps test)");
        return;
    }
    const QDir dir(folder->path());
    const QString input = dir.filePath(QStringLiteral("clip.mp4"));
    const QString output = dir.filePath(QStringLiteral("out.mp4"));
    QFile::remove(input);
    kv::ClipWriter::write(*clip, input);
    const QByteArray command = QStringLiteral("'%1' -y -loglevel error -i '%2' -c copy -movflags +faststart '%3'")
                                   .arg(ffmpegPath, input, output)
                                   .toLocal8Bit();
    for (auto _ : state) {
        QFile::remove(output);
        program.push_back(timed([&] { kv::ClipWriter::write(*clip, output); }));
        QFile::remove(output);
        ffmpeg.push_back(timed([&] {
            if (std::system(command.constData()) != 0)
                std::abort();
        }));
    }
    QFile::remove(output);
}

BENCHMARK(BM_SaveAgainstFfmpeg)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// A chat line and a name blurred on a 1920 x 1080 screenshot, mapped onto the clip's pictures.
kv::FrameBlur screenshotBlur()
{
    QList<kv::Mark> marks;
    for (const QRectF &box : {QRectF(80, 760, 900, 220), QRectF(1500, 40, 380, 90)}) {
        kv::Mark mark;
        mark.kind = kv::Mark::Kind::Blur;
        mark.points = {box.topLeft(), box.bottomRight()};
        marks << mark;
    }
    return kv::FrameBlur(marks, QSize(1920, 1080));
}

void BM_BlurredSaveAgainstFfmpeg(benchmark::State &state)
{
    const QString ffmpegPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpegPath.isEmpty()) {
        state.SkipWithError("ffmpeg is missing: no baseline (scripts/install-deps test)");
        return;
    }
    const QDir dir(folder->path());
    const QString input = dir.filePath(QStringLiteral("recorded.mp4"));
    const QString output = dir.filePath(QStringLiteral("blurred.mp4"));
    QFile::remove(input);
    kv::ClipWriter::write(*clip, input);
    const kv::FrameBlur blur = screenshotBlur();
    const QByteArray command = QStringLiteral("'%1' -y -loglevel error -i '%2' -vf "
                                              "drawbox=x=53:y=506:w=600:h=147:color=gray:t=fill,"
                                              "drawbox=x=1000:y=26:w=254:h=60:color=gray:t=fill "
                                              "-c:v libx264 -preset ultrafast -tune zerolatency -threads 2 "
                                              "-movflags +faststart '%3'")
                                   .arg(ffmpegPath, input, output)
                                   .toLocal8Bit();
    for (auto _ : state) {
        QFile::remove(output);
        const kv::FrameFilter filter{[&](QSize size) { return blur.regionsOn(size); }, &kv::FrameBlur::blurWhole};
        blurred.push_back(timed([&] { kv::ClipRewriter::rewrite(input, output, filter); }));
        QFile::remove(output);
        reencoded.push_back(timed([&] {
            if (std::system(command.constData()) != 0)
                std::abort();
        }));
    }
    QFile::remove(output);
}

BENCHMARK(BM_BlurredSaveAgainstFfmpeg)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The game picture draws its HUD text, which needs the fonts of an application.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/kv-bench-replay-XXXXXX"));
    folder = &temporary;
    double ratio = 0, excess = 0, held = 0;
    MedianReporter reporter([&](const benchmark::BenchmarkReporter::Run &run) {
        if (run.counters.count("ratio")) {
            ratio = run.counters.at("ratio");
            excess = run.counters.at("excess_MB");
            held = run.counters.at("held_MB");
        }
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nA %d s buffer of %dx%d at %d/s: %.1f MB encoded held; resident growth %.2fx of it, "
                "%.1f MB over it\n",
                seconds, width, height, rate, held, ratio, excess);
    if (!program.empty() && !ffmpeg.empty()) {
        const double p = median(program), f = median(ffmpeg);
        std::printf("Saving the %d s clip: %.1f ms; ffmpeg -c copy +faststart: %.1f ms (ratio %.2fx)\n", seconds, p, f,
                    p / f);
    }
    if (!blurred.empty() && !reencoded.empty()) {
        const double b = median(blurred), r = median(reencoded);
        std::printf("Saving the %d s clip with the blur: %.1f ms; ffmpeg re-encoding with boxes: %.1f ms (ratio %.2fx)\n",
                    seconds, b, r, b / r);
    }
    folder = nullptr;
    clip.reset();
    return 0;
}
