// "Следующий баг" on a list of 10,000 bugs, from the click to the window ready (and painted)
// for the next bug, against the report file's append step alone on the same report in the same
// run. Printed at the end: both times and their ratio.
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "MedianReporter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr int listLength = 10000;

const QString description = QStringLiteral(
    "Персонаж проваливается сквозь пол у моста, если прыгнуть с разбега.\n"
    "Повторяется каждый раз после загрузки сохранения.\n"
    "Ожидалось: персонаж стоит на мосту.");

// The report of a list of `listLength` bugs, put back to those bytes before every measured step.
class ListReport {
public:
    // The temporary folder is created first and m_file only gets a path inside it. The file itself
    // first appears with restore() at the end, once both byte arrays are built.
    ListReport()
        : m_dir(QDir::tempPath() + QStringLiteral("/kv-bench-next-XXXXXX")),
          m_file(m_dir.filePath(QStringLiteral("index.html")))
    {
        m_content = kv::ReportBlocks::header({QStringLiteral("12"), QStringLiteral("Игра"),
                                              QStringLiteral("Тестер"), QStringLiteral("сегодня")});
        QString crlfDescription = description;
        crlfDescription.replace(u'\n', QStringLiteral("\r\n"));
        // Severities rotate with the remainder: bug 1 takes entry 1, and bug number
        // kv::severityCount wraps round to entry 0.
        for (int i = 1; i <= listLength; ++i)
            m_content += kv::ReportBlocks::bug(QStringLiteral("Баг № 12-%1").arg(i), QString(),
                                               crlfDescription, kv::severityTexts().at(i % kv::severityCount));
        // Bug 10001 is kept apart from m_content, so the restored file always ends at bug 10000
        // and this block is what the lone append adds.
        m_block = kv::ReportBlocks::bug(QStringLiteral("Баг № 12-%1").arg(listLength + 1),
                                        QString(), crlfDescription, kv::severityTexts().at(2));
        restore();
    }

    const kv::ReportFile &file() const { return m_file; }
    const QByteArray &nextBlock() const { return m_block; }

    // Truncating drops whatever the previous step appended; without it the list would grow with
    // every iteration. A failed open or short write aborts, since timings on a damaged list would
    // mean nothing.
    void restore() const
    {
        QFile out(m_file.path());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(m_content) != m_content.size())
            std::abort();
    }

private:
    // Declared before m_file, whose path is built from it; members are initialised in this order.
    QTemporaryDir m_dir;
    kv::ReportFile m_file;
    QByteArray m_content;
    QByteArray m_block;
};

// Benchmark functions receive only their State, so they reach the list through this pointer, which
// main sets before running them.
ListReport *report = nullptr;
std::map<std::string, double> seconds;

// The bug entry window as it stands when the tester has described bug number listLength + 1.
void prepareWindow()
{
    Form1->Tag = listLength + 1;
    Form1->bugnomer->setText(QStringLiteral("Баг № 12-%1").arg(listLength + 1));
    Form1->opisanie->setPlainText(description);
    report->restore();
}

void BM_NextClick(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareWindow();
        // Events caused by the preparation are handled while the clock is stopped, so they are not
        // charged to the click.
        QCoreApplication::processEvents();
        state.ResumeTiming();
        Form1->Button2->click();
        // Still on the clock: painting that the click has only queued happens here.
        QCoreApplication::processEvents();
    }
}

void BM_AppendAlone(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        report->restore();
        state.ResumeTiming();
        report->file().append(report->nextBlock());
    }
}

BENCHMARK(BM_NextClick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendAlone)->Unit(benchmark::kMillisecond)->UseRealTime();


} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform on construction. A platform already set
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    createWindows();
    ListReport list;
    report = &list;
    Form2->nomer->setText(QStringLiteral("12"));
    Form1->startList(list.file(), Form2->nomer->text());
    Form1->show();

    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
        // Times arrive in milliseconds, the unit both benchmarks are registered with.
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A benchmark left out by a filter has no entry, so indexing yields 0 and the check below
    // skips the ratio and its division.
    const double next = seconds["BM_NextClick"];
    const double append = seconds["BM_AppendAlone"];
    if (next > 0 && append > 0)
        std::printf("\nNext on a list of %d bugs: %.2f ms; append alone: %.2f ms; ratio %.2fx\n",
                    listLength, next, append, next / append);

    report = nullptr;
    // Runs while the list and the application object still exist, as both are locals destroyed
    // only when main returns.
    destroyWindows();
    return 0;
}
