// The append step against the least work any append must do: read the whole report, write it
// and the new block to a file beside it, flush that to disk and rename it over the report.
// Also the append against the same append without the folder lock and the removal of stale
// temporaries that the lock brings (the cost of serialising the programs).
// Printed at the end: append time / baseline time and append time / unlocked time per report
// size, and the peak memory each needs as a multiple of the report's size.
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "report/ReportSteps.h"
#include "report/ReportTarget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <vector>
#include <algorithm>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bugBlock(int ordinal)
{
    return kv::ReportBlocks::bug(
        QStringLiteral("Баг № 12-%1").arg(ordinal), QStringLiteral("shot%1.png").arg(ordinal),
        QStringLiteral("Персонаж проваливается сквозь пол у моста, если прыгнуть с разбега.\r\n"
                       "Повторяется каждый раз после загрузки сохранения.\r\n"
                       "Ожидалось: персонаж стоит на мосту."),
        kv::severityTexts().at(ordinal % kv::severityCount));
}

// A report of `bugs` bugs in a fresh folder, removed with the object.
class Report {
public:
    // `screenshots`: empty picture files beside the report, as a long list leaves them.
    explicit Report(int bugs, int screenshots = 0)
        : m_dir(qEnvironmentVariable("KV_BENCH_DIR", QDir::tempPath()) + QStringLiteral("/kv-bench-XXXXXX")),
          m_report(m_dir.filePath(QStringLiteral("index.html")))
    {
        for (int i = 1; i <= screenshots; ++i)
            QFile(m_dir.filePath(QStringLiteral("shot%1.png").arg(i))).open(QIODevice::WriteOnly);
        QByteArray content = kv::ReportBlocks::header(
            {QStringLiteral("12"), QStringLiteral("Игра"), QStringLiteral("Тестер"), QStringLiteral("сегодня")});
        for (int i = 1; i <= bugs; ++i)
            content += bugBlock(i);
        m_content = content;
        m_block = bugBlock(bugs + 1);
        restore();
    }

    const kv::ReportFile &file() const { return m_report; }
    QByteArray path() const { return QFile::encodeName(m_report.path()); }
    const QByteArray &block() const { return m_block; }
    qsizetype size() const { return m_content.size(); }

    // Puts the report back to its starting bytes, so every iteration appends to the same size.
    void restore() const
    {
        const int fd = ::open(path().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, m_content.constData(), size_t(m_content.size())) != m_content.size())
            std::abort();
        ::close(fd);
    }

private:
    QTemporaryDir m_dir;
    kv::ReportFile m_report;
    QByteArray m_content;
    QByteArray m_block;
};

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

void baselineAppend(const char *path, const QByteArray &block)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(in, &st);
    char *data = static_cast<char *>(std::malloc(size_t(st.st_size)));
    size_t got = 0;
    while (got < size_t(st.st_size)) {
        const ssize_t n = ::read(in, data + got, size_t(st.st_size) - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(in);

    std::string temporary = std::string(path) + ".XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0 || !writeAll(out, data, got)
        || !writeAll(out, block.constData(), size_t(block.size())) || ::fsync(out) != 0)
        std::abort();
    ::close(out);
    std::free(data);
    if (::rename(temporary.c_str(), path) != 0)
        std::abort();
}

long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

// Peak resident memory that one run of `step` adds, in bytes; -1 where the kernel cannot tell.
template <class Step>
double peakGrowth(Step step)
{
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5"; // resets the peak to the present resident size
        if (!clear)
            return -1;
    }
    const long before = statusKiB("VmHWM");
    step();
    const long after = statusKiB("VmHWM");
    return before < 0 || after < 0 ? -1 : double(after - before) * 1024.0;
}

struct Figures {
    double seconds = 0;
    double memoryPerSize = 0;
};
std::map<std::string, std::map<int, Figures>> figures; // kind -> bugs -> figures

template <class Step>
void run(benchmark::State &state, const char *kind, Step step)
{
    const int bugs = int(state.range(0));
    const Report report(bugs);
    const double memory = peakGrowth([&] { step(report); }) / double(report.size());
    report.restore();
    for (auto _ : state) {
        step(report);
        state.PauseTiming();
        report.restore();
        state.ResumeTiming();
    }
    state.counters["report_bytes"] = double(report.size());
    state.counters["peak_memory_per_report_size"] = memory;
    figures[kind][bugs].memoryPerSize = memory;
}

void BM_Append(benchmark::State &state)
{
    run(state, "append", [](const Report &r) { r.file().append(r.block()); });
}

void unlockedAppend(const Report &r)
{
    const kv::ReportTarget target(r.file().folder(), "index.html");
    if (target.check() != 0)
        std::abort();
    kv::appendTo(target, r.file().path(), r.block());
}

// The lock's cost is small against the disk's, and on a shared machine two benchmarks run one
// after the other see different loads; so the two appends alternate within one benchmark, and
// the medians of their own times are compared.
struct LockFigures {
    double locked = 0;
    double unlocked = 0;
};
std::map<std::pair<int, int>, LockFigures> lockFigures; // (bugs, screenshots) -> median seconds

void BM_LockCost(benchmark::State &state)
{
    const int bugs = int(state.range(0));
    const int screenshots = int(state.range(1));
    const Report report(bugs, screenshots);
    std::vector<double> locked, unlocked;
    const auto timed = [&](std::vector<double> &into, auto step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        into.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        report.restore();
    };
    for (auto _ : state) {
        timed(locked, [&] { report.file().append(report.block()); });
        timed(unlocked, [&] { unlockedAppend(report); });
        state.SetIterationTime(locked.back() + unlocked.back());
    }
    const LockFigures &figure = lockFigures[{bugs, screenshots}] = {median(locked), median(unlocked)};
    state.counters["locked_us"] = figure.locked * 1e6;
    state.counters["unlocked_us"] = figure.unlocked * 1e6;
}

void BM_Baseline(benchmark::State &state)
{
    run(state, "baseline", [](const Report &r) { baselineAppend(r.path().constData(), r.block()); });
}

BENCHMARK(BM_Append)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LockCost)->Args({10000, 0})->Args({10000, 10000})->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);


} // namespace

int main(int argc, char **argv)
{
    // Fixed thresholds keep every large buffer in its own mapping that is returned on free, so
    // the resident peak measures what one append holds, not what earlier runs left in the heap.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
        const std::string &name = run.run_name.function_name;
        if (name == "BM_LockCost")
            return;
        const char *kind = name == "BM_Append" ? "append" : "baseline";
        figures[kind][std::atoi(run.run_name.args.c_str())].seconds = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%8s  %12s  %12s  %8s  %14s  %14s\n", "bugs", "append", "baseline", "ratio",
                "append mem", "baseline mem");
    for (const auto &[bugs, append] : figures["append"]) {
        const Figures &base = figures["baseline"][bugs];
        if (append.seconds <= 0 || base.seconds <= 0)
            continue;
        std::printf("%8d  %12.1f  %12.1f  %7.2fx  %13.2fx  %13.2fx\n", bugs, append.seconds,
                    base.seconds, append.seconds / base.seconds, append.memoryPerSize,
                    base.memoryPerSize);
    }
    std::printf("(times in the benchmarks' unit; memory = peak resident growth / report size)\n");
    for (const auto &[size, lock] : lockFigures) {
        if (lock.locked > 0 && lock.unlocked > 0)
            std::printf("lock: %d bugs, %d screenshots beside: append %.0f us, the same without the "
                        "lock %.0f us (medians), ratio %.3fx\n",
                        size.first, size.second, lock.locked * 1e6, lock.unlocked * 1e6,
                        lock.locked / lock.unlocked);
    }
    return 0;
}
