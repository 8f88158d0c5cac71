// What an outbox holding junk costs the window: a hand-off opened on a report folder and a list
// created in it (the start-up and Create of a list with a tracker), on a folder whose outbox
// holds three sparse 1 GB files named like bug records, against the same on a clean folder,
// alternated in one run. The sender's own look at the outbox runs meanwhile, as in the program;
// the peak memory of the run is printed after.
#include "tracker/HandOff.h"
#include "tracker/Outbox.h"
#include "MedianReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

std::vector<double> clean, junk;

const kv::TrackerProfile &closedProfile()
{
    static const kv::TrackerProfile profile =
        kv::TrackerProfile::fromAddress(kv::TrackerKind::Redmine, QStringLiteral("http://127.0.0.1:9/projects/game"));
    return profile;
}

// Milliseconds from opening the hand-off to the first bug of a new list staged and saved.
double openAndCreate(const QString &folder)
{
    QElapsedTimer clock;
    clock.start();
    kv::HandOff handOff(closedProfile(), QStringLiteral("token"), folder);
    kv::TrackedBug bug;
    bug.listId = handOff.listId(QStringLiteral("index.html"), {}, true);
    bug.ordinal = 1;
    bug.description = QStringLiteral("Первый баг");
    handOff.stage(bug);
    handOff.enqueue(bug);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    return ms;
}

QString makeFolder(QTemporaryDir &root, const QString &name, bool withJunk)
{
    const QString folder = root.filePath(name);
    QDir().mkpath(folder);
    const kv::Outbox outbox(folder);
    if (withJunk) {
        for (int n = 1; n <= 3; ++n) {
            QFile file(folder + u'/' + kv::Outbox::folderName() + QStringLiteral("/junk-%1.bug").arg(n));
            if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(1) << 30))
                qFatal("cannot make %s", qPrintable(file.fileName()));
        }
    }
    return folder;
}

QString cleanFolder, junkFolder;

void BM_OpenAndCreate(benchmark::State &state)
{
    for (auto _ : state) {
        clean.push_back(openAndCreate(cleanFolder));
        junk.push_back(openAndCreate(junkFolder));
    }
}

BENCHMARK(BM_OpenAndCreate)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir dir;
    cleanFolder = makeFolder(dir, QStringLiteral("clean"), false);
    junkFolder = makeFolder(dir, QStringLiteral("junk"), true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double c = median(clean), j = median(junk);
    std::printf("\nOpen the hand-off and create a list: clean outbox %.2f ms, with three 1 GB junk files %.2f ms "
                "(ratio %.2fx); peak memory of the run %.1f MB\n",
                c, j, j / c, double(peakKb()) / 1024);
    return 0;
}
