// The report's Windows-1251 through our own table against the system's converter (glibc iconv,
// used the way the program used it before the table: one converter per thread for writing, one
// opened per call for reading). Encoding: a bug's texts as they go into a block, and a text full
// of characters the code page lacks; decoding: a kept list's page of 1000 bugs.
// Printed at the end: table time / iconv time for each.
#include "report/Cp1251.h"

#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <map>
#include <string>

namespace {

QByteArray iconvEncode(iconv_t cd, const QString &text)
{
    const QList<uint> codePoints = text.toUcs4();
    QByteArray out;
    out.reserve(codePoints.size() + 16);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    auto *in = reinterpret_cast<char *>(const_cast<uint *>(codePoints.constData()));
    size_t inLeft = size_t(codePoints.size()) * sizeof(uint);
    char buffer[4096];
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, qsizetype(outPtr - buffer));
        if (rc != size_t(-1) || errno == E2BIG)
            continue;
        uint cp;
        std::memcpy(&cp, in, sizeof cp);
        out += "&#" + QByteArray::number(cp) + ';';
        in += sizeof(uint);
        inLeft -= sizeof(uint);
    }
    return out;
}

QByteArray viaIconv(const QString &text)
{
    thread_local iconv_t cd =
        iconv_open("WINDOWS-1251", QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-32LE" : "UTF-32BE");
    return iconvEncode(cd, text);
}

QString fromViaIconv(QByteArrayView bytes)
{
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    QByteArray in = bytes.toByteArray();
    QByteArray out(in.size() * 3 + 4, Qt::Uninitialized);
    char *from = in.data();
    char *to = out.data();
    size_t left = size_t(in.size());
    size_t room = size_t(out.size());
    const size_t rc = iconv(cd, &from, &left, &to, &room);
    iconv_close(cd);
    if (rc == size_t(-1))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(out.constData(), out.size() - qsizetype(room));
}

// The pieces of one bug block, each encoded on its own as the block does.
const QStringList bugTexts = {
    QStringLiteral("Баг № 12-345"),
    QStringLiteral("shot345.png"),
    QStringLiteral("Персонаж проваливается сквозь пол у моста, если прыгнуть с разбега.\r\n"
                   "Повторяется каждый раз после загрузки сохранения — «мост» в квесте №3.\r\n"
                   "Ожидалось: персонаж стоит на мосту."),
    QStringLiteral("Критический"),
};

QString foreignText()
{
    QString text;
    for (int i = 0; i < 50; ++i)
        text += QStringLiteral("Ошибка 😀 在桥上 ä — ");
    return text;
}

QByteArray keptPage()
{
    QByteArray page;
    for (int i = 0; i < 1000; ++i) {
        for (const QString &piece : bugTexts)
            page += kv::toCp1251(piece) + "<br>\r\n";
    }
    return page;
}

std::map<std::string, double> seconds;

template <class Encode>
void encodeBug(benchmark::State &state, Encode encode)
{
    for (auto _ : state) {
        for (const QString &piece : bugTexts)
            benchmark::DoNotOptimize(encode(piece));
    }
}

void BM_EncodeBugTable(benchmark::State &state) { encodeBug(state, kv::toCp1251); }
void BM_EncodeBugIconv(benchmark::State &state) { encodeBug(state, viaIconv); }

void BM_EncodeForeignTable(benchmark::State &state)
{
    const QString text = foreignText();
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::toCp1251(text));
}

void BM_EncodeForeignIconv(benchmark::State &state)
{
    const QString text = foreignText();
    for (auto _ : state)
        benchmark::DoNotOptimize(viaIconv(text));
}

void BM_DecodePageTable(benchmark::State &state)
{
    const QByteArray page = keptPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::fromCp1251(page));
}

void BM_DecodePageIconv(benchmark::State &state)
{
    const QByteArray page = keptPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(fromViaIconv(page));
}

// Table and iconv alternate, each repeated, so that a change in the machine's load falls on both.
BENCHMARK(BM_EncodeBugTable)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeBugIconv)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeForeignTable)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeForeignIconv)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePageTable)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePageIconv)->Repetitions(5)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-10s  %12s  %12s  %8s\n", "", "table", "iconv", "ratio");
    for (const char *what : {"EncodeBug", "EncodeForeign", "DecodePage"}) {
        const double table = seconds[std::string("BM_") + what + "Table"];
        const double iconv = seconds[std::string("BM_") + what + "Iconv"];
        if (table > 0 && iconv > 0)
            std::printf("%-13s  %9.2f  %12.2f  %7.3fx\n", what, table, iconv, table / iconv);
    }
    std::printf("(medians of 5 repetitions, in microseconds; ratio = table / iconv)\n");
    return 0;
}
