// Packing a finished list of 200 bugs, each with a 4K PNG screenshot, for mail against
// `zip -0 -q` of the same files in the same folder, alternated in one run. The pictures are
// stored in both, so the two do the same work: read every picture, compute its CRC, write it
// once. Printed at the end: both medians and the ratio, and `zip -0` followed by a flush of its
// archive, which is what the program's archive also promises before it takes its name.
//
// One 3840 x 2160 PNG, a third of it noise (about 8 MB, as a detailed game frame is), is made
// once and written under 200 names: 1.6 GB in a temporary folder. KV_BENCH_PACK_BUGS sets
// another number of bugs.
#include "base/HeldFolder.h"
#include "report/ListPack.h"
#include "report/ReportBlocks.h"
#include "report/ReportCounters.h"
#include "MedianReporter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

struct List {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/kv-bench-pack-XXXXXX")};
    QStringList pictures;
    std::shared_ptr<const kv::HeldFolder> held;
};

List *list = nullptr;

double timed(const std::function<void()> &step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void runShell(const QString &command)
{
    if (std::system(command.toLocal8Bit().constData()) != 0)
        std::abort();
}

void removeArchives()
{
    const QDir folder(list->folder.path());
    for (const QString &name : folder.entryList({QStringLiteral("*.zip")}, QDir::Files))
        QFile::remove(folder.filePath(name));
}

QByteArray screenshotPng()
{
    QImage frame(3840, 2160, QImage::Format_RGB32);
    QRandomGenerator random(4);
    for (int y = 0; y < frame.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(frame.scanLine(y));
        if (y % 3 == 0)
            random.fillRange(line, frame.width());
        else
            for (int x = 0; x < frame.width(); ++x)
                line[x] = qRgb(x * 255 / frame.width(), y * 255 / frame.height(), 96);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "PNG");
    return png;
}

bool makeList(List &l, int bugs)
{
    const QByteArray png = screenshotPng();
    QByteArray page = kv::ReportBlocks::header({QStringLiteral("12"), QStringLiteral("Игра"),
                                                QStringLiteral("Тестер"), QStringLiteral("16.12.2026")});
    kv::ReportCounters counters;
    for (int i = 1; i <= bugs; ++i) {
        const QString name = QStringLiteral("12-%1.png").arg(i);
        QFile picture(l.folder.filePath(name));
        if (!picture.open(QIODevice::WriteOnly) || picture.write(png) != png.size())
            return false;
        l.pictures += name;
        page += kv::ReportBlocks::bug(QStringLiteral("Баг № 12-%1").arg(i), kv::imageSource(name),
                                      QStringLiteral("Текстура пропадает у края карты"),
                                      kv::severityTexts().constFirst());
        counters.count(kv::severityTable.front().severity);
    }
    page += kv::ReportBlocks::closing(counters);
    QFile report(l.folder.filePath(QStringLiteral("index.html")));
    if (!report.open(QIODevice::WriteOnly) || report.write(page) != page.size())
        return false;
    std::printf("%d pictures of %lld bytes\n", bugs, static_cast<long long>(png.size()));
    return kv::HeldFolder::open(l.folder.path(), l.held) == 0;
}

std::vector<double> program, zip, zipSynced;

// Measured in turn within each iteration, so that a change in the machine's load meets all alike.
void BM_PackAgainstZip(benchmark::State &state)
{
    const QString folder = list->folder.path();
    const QString files = QStringLiteral("index.html ") + list->pictures.join(u' ');
    for (auto _ : state) {
        removeArchives();
        program.push_back(timed([] {
            benchmark::DoNotOptimize(kv::ListPack::pack(*list->held, kv::ListPack::reportName));
        }));
        removeArchives();
        zip.push_back(timed([&] { runShell(QStringLiteral("cd '%1' && zip -0 -q list.zip %2").arg(folder, files)); }));
        removeArchives();
        zipSynced.push_back(timed([&] {
            runShell(QStringLiteral("cd '%1' && zip -0 -q list.zip %2 && sync list.zip").arg(folder, files));
        }));
    }
    removeArchives();
}

BENCHMARK(BM_PackAgainstZip)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int bugs = qEnvironmentVariableIsSet("KV_BENCH_PACK_BUGS") ? qEnvironmentVariableIntValue("KV_BENCH_PACK_BUGS") : 200;
    List l;
    if (bugs < 1 || !makeList(l, bugs))
        return 1;
    list = &l;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double p = median(program), z = median(zip), s = median(zipSynced);
    std::printf("\nPacking a list of %d bugs with 4K PNGs: %.0f ms; zip -0: %.0f ms (ratio %.2fx); "
                "zip -0 then sync of the archive: %.0f ms (ratio %.2fx)\n",
                bugs, p, z, p / z, s, p / s);
    list = nullptr;
    return 0;
}
