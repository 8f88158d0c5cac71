// Saving a bug whose 500 MB screenshot lies in another folder: the copy beside the report
// (streamed, checked, flushed, given its name only when whole) against `cp` of the same file
// into the same folder, alternated in one run. Printed at the end: both medians and the ratio,
// and `cp` followed by a flush of the copy, which is what the program's copy also promises.
#include "base/HeldFolder.h"
#include "report/ScreenshotPlacement.h"
#include "MedianReporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr qint64 screenshotBytes = qint64(500) << 20;

struct Folders {
    QTemporaryDir shots{QDir::tempPath() + QStringLiteral("/kv-bench-copy-shots-XXXXXX")};
    QTemporaryDir report{QDir::tempPath() + QStringLiteral("/kv-bench-copy-report-XXXXXX")};
    QString source;
    std::shared_ptr<const kv::HeldFolder> held;
};

Folders *folders = nullptr;

double timed(const std::function<void()> &step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void removeCopy()
{
    QFile::remove(folders->report.filePath(QStringLiteral("shot.png")));
}

void runShell(const QString &command)
{
    if (std::system(command.toLocal8Bit().constData()) != 0)
        std::abort();
}

std::vector<double> program, cp, cpSynced;

// The three are measured in turn within each iteration, so a change in the machine's load
// meets all of them alike.
void BM_CopyAgainstCp(benchmark::State &state)
{
    const QString copy = folders->report.filePath(QStringLiteral("shot.png"));
    for (auto _ : state) {
        removeCopy();
        program.push_back(timed([] {
            benchmark::DoNotOptimize(kv::ScreenshotPlacement::placeFile(*folders->held, folders->source, qint64(1) << 30));
        }));
        removeCopy();
        cp.push_back(timed([&] { runShell(QStringLiteral("cp '%1' '%2'").arg(folders->source, copy)); }));
        removeCopy();
        cpSynced.push_back(timed([&] { runShell(QStringLiteral("cp '%1' '%2' && sync '%2'").arg(folders->source, copy)); }));
    }
    removeCopy();
}

BENCHMARK(BM_CopyAgainstCp)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Folders f;
    f.source = f.shots.filePath(QStringLiteral("shot.png"));
    {
        QFile out(f.source);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        std::mt19937_64 random(5);
        QByteArray piece(1 << 20, Qt::Uninitialized);
        for (qint64 written = 0; written < screenshotBytes; written += piece.size()) {
            for (qsizetype i = 0; i + 8 <= piece.size(); i += 8) {
                const quint64 r = random();
                std::memcpy(piece.data() + i, &r, 8);
            }
            out.write(piece);
        }
    }
    if (kv::HeldFolder::open(f.report.path(), f.held) != 0)
        return 1;
    folders = &f;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double p = median(program), c = median(cp), s = median(cpSynced);
    std::printf("\nCopy of a 500 MB screenshot beside the report: %.0f ms; cp: %.0f ms (ratio %.2fx); "
                "cp then sync of the copy: %.0f ms (ratio %.2fx)\n",
                p, c, p / c, s, p / s);
    folders = nullptr;
    return 0;
}
