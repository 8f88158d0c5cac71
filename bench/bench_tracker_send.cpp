// Bugs, each with a 1920×1080 PNG of a game frame, sent to a local Redmine by the sender
// (HandOff, from enqueue to the last issue) against `curl` making the same requests one after
// another (POST /uploads.json, then POST /issues.json per bug), alternated in one run. Also
// printed: the longest the calling (interface) thread went without its 5 ms timer while the
// sender worked, and the longest single enqueue (the outbox file written in that thread).
//
// The server: REDMINE_URL, REDMINE_KEY and REDMINE_PROJECT when set; otherwise the bench starts
// scripts/redmine-test-server on a free port (as root) and stops it at the end. KV_BENCH_BUGS
// sets the number of bugs per side (100).
//
// Then a child of the bench sends one bug with a 100 MB attachment and prints its peak memory
// (VmHWM) above its idle size (VmRSS after the HandOff is made); the bench's own server allows
// 200 MB attachments (REDMINE_ATTACHMENT_MAX_KB), an outside one must allow 100 MB itself.
#include "tracker/HandOff.h"
#include "GameFrame.h"
#include "MedianReporter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

struct Setup {
    QString url, key, project;
    QTemporaryDir folder;
    QString picture;
    int bugs = 100;
};

Setup *setup = nullptr;
std::vector<double> program, curl;
qint64 longestStallMs = 0;
qint64 longestEnqueueMs = 0;

// The longest gap of a 5 ms timer over `ms` of an idle event loop: what the machine's load
// alone does to the calling thread, the baseline of the stall while sending.
qint64 idleStallMs(int ms)
{
    QElapsedTimer beat;
    beat.start();
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
    ticker.start(5);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return longest;
}
int round = 0;

QByteArray runCurl(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("curl"), arguments);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("curl failed: %s", p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

double sendWithProgram()
{
    QTemporaryDir report(setup->folder.filePath(QStringLiteral("report-XXXXXX")));
    // A bug's files are those of its report folder.
    QFile::copy(setup->picture, report.filePath(QStringLiteral("frame.png")));
    kv::TrackerProfile profile =
        kv::TrackerProfile::fromAddress(kv::TrackerKind::Redmine, setup->url + "/projects/" + setup->project);
    QElapsedTimer clock;
    clock.start();
    kv::HandOff handOff(profile, setup->key, report.path());
    const QString list = handOff.listId(QStringLiteral("index.html"), {}, true);
    QElapsedTimer beat;
    beat.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, beat.restart());
    });
    ticker.start(5);
    for (int n = 1; n <= setup->bugs; ++n) {
        kv::TrackedBug bug;
        bug.listId = list;
        bug.ordinal = n;
        bug.list = {QStringLiteral("1"), QStringLiteral("Игра"), QStringLiteral("Тестер"), QStringLiteral("16.12.2026")};
        bug.description = QStringLiteral("Баг %1 для замера").arg(n);
        bug.attachments = {{QStringLiteral("frame.png"), -1, {}}};
        QElapsedTimer put;
        put.start();
        handOff.enqueue(bug);
        longestEnqueueMs = std::max(longestEnqueueMs, put.elapsed());
        beat.restart();
    }
    QEventLoop loop;
    QObject::connect(&handOff, &kv::HandOff::statusChanged, &loop, [&] {
        const kv::HandOff::Status s = handOff.status();
        if (s.waiting == 0 && s.sent + s.failed == setup->bugs)
            loop.quit();
        if (!s.reason.isEmpty())
            qFatal("sending failed: %s", qPrintable(s.reason));
    });
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

double sendWithCurl()
{
    const QString headers = setup->folder.filePath(QStringLiteral("headers"));
    QElapsedTimer clock;
    clock.start();
    for (int n = 1; n <= setup->bugs; ++n) {
        // "Expect:": curl would otherwise wait a second for a "100 Continue" WEBrick never sends.
        const QByteArray upload = runCurl({"-sS", "-f", "-X", "POST", "-H", "@" + headers, "-H", "Expect:", "-H",
                                           "Content-Type: application/octet-stream", "--data-binary", "@" + setup->picture,
                                           setup->url + "/uploads.json?filename=frame.png"});
        const QString token = QJsonDocument::fromJson(upload).object().value("upload").toObject().value("token").toString();
        const QJsonObject issue{{"issue", QJsonObject{{"project_id", setup->project},
                                                      {"subject", QStringLiteral("curl %1-%2").arg(round).arg(n)},
                                                      {"description", QStringLiteral("Баг %1 для замера").arg(n)},
                                                      {"uploads", QJsonArray{QJsonObject{{"token", token},
                                                                                         {"filename", "frame.png"},
                                                                                         {"content_type", "image/png"}}}}}}};
        runCurl({"-sS", "-f", "-o", "/dev/null", "-X", "POST", "-H", "@" + headers, "-H", "Content-Type: application/json",
                 "--data-binary", QString::fromUtf8(QJsonDocument(issue).toJson(QJsonDocument::Compact)),
                 setup->url + "/issues.json"});
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// Both in each iteration, so a change in the machine's load meets them alike.
void BM_SendAgainstCurl(benchmark::State &state)
{
    for (auto _ : state) {
        ++round;
        program.push_back(sendWithProgram());
        curl.push_back(sendWithCurl());
    }
}

BENCHMARK(BM_SendAgainstCurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The child: one bug with the large file, then "<idle kB> <peak kB>" on standard output.
int sendLargeAttachment(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QFileInfo large(qEnvironmentVariable("KV_BENCH_LARGE_FILE"));
    const kv::TrackerProfile profile = kv::TrackerProfile::fromAddress(
        kv::TrackerKind::Redmine, qEnvironmentVariable("REDMINE_URL") + "/projects/" + qEnvironmentVariable("REDMINE_PROJECT"));
    kv::HandOff handOff(profile, qEnvironmentVariable("REDMINE_KEY"), large.absolutePath());
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    const qint64 idle = statusKb("VmRSS:");
    kv::TrackedBug bug;
    bug.listId = handOff.listId(QStringLiteral("index.html"), {}, true);
    bug.ordinal = 1;
    bug.description = QStringLiteral("Вложение 100 МБ");
    bug.attachments = {{large.fileName(), -1, {}}};
    handOff.enqueue(bug);
    QEventLoop loop;
    QObject::connect(&handOff, &kv::HandOff::statusChanged, &loop, [&] {
        const kv::HandOff::Status s = handOff.status();
        if (s.sent + s.failed == 1)
            loop.quit();
    });
    loop.exec();
    if (handOff.status().sent != 1) {
        std::fprintf(stderr, "%s\n", qPrintable(handOff.status().failures.join('\n')));
        return 1;
    }
    std::printf("%lld %lld\n", idle, statusKb("VmHWM:"));
    return 0;
}

QString scriptPath()
{
    return QStringLiteral(KV_SOURCE_DIR "/scripts/redmine-test-server");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("KV_BENCH_LARGE_FILE"))
        return sendLargeAttachment(argc, argv);
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Setup s;
    if (qEnvironmentVariableIsSet("KV_BENCH_BUGS"))
        s.bugs = qEnvironmentVariableIntValue("KV_BENCH_BUGS");
    s.url = qEnvironmentVariable("REDMINE_URL");
    s.key = qEnvironmentVariable("REDMINE_KEY");
    s.project = qEnvironmentVariable("REDMINE_PROJECT", QStringLiteral("game"));
    QProcessEnvironment serverEnvironment = QProcessEnvironment::systemEnvironment();
    const bool ownServer = s.url.isEmpty();
    if (ownServer) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        serverEnvironment.insert("REDMINE_PORT", QString::number(probe.serverPort()));
        serverEnvironment.insert("REDMINE_ATTACHMENT_MAX_KB", "204800");
        probe.close();
        QProcess start;
        start.setProcessEnvironment(serverEnvironment);
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start.start(scriptPath(), {"start"});
        if (!start.waitForFinished(300000) || start.exitCode() != 0)
            qFatal("scripts/redmine-test-server start failed (it needs root and Debian's redmine)");
        const QStringList words = QString::fromUtf8(start.readAllStandardOutput()).simplified().split(' ');
        s.url = words.value(0);
        s.key = words.value(1);
        s.project = words.value(2);
    }
    s.picture = s.folder.filePath("frame.png");
    gameFrame(1920, 1080).save(s.picture, "PNG");
    {
        QFile headers(s.folder.filePath("headers"));
        headers.open(QIODevice::WriteOnly);
        headers.write("X-Redmine-API-Key: " + s.key.toUtf8() + "\n");
    }
    setup = &s;
    const qint64 idleStall = idleStallMs(10000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double p = median(program), c = median(curl);
    std::printf("\n%d bugs with a %lld-byte 1920x1080 PNG each: sender %.0f ms; curl %.0f ms (ratio %.2fx); "
                "longest stall of the calling thread while sending %lld ms (idle, 10 s: %lld ms), longest enqueue "
                "%lld ms\n",
                s.bugs, QFile(s.picture).size(), p, c, p / c, longestStallMs, idleStall, longestEnqueueMs);

    {
        const QString large = s.folder.filePath("large.bin");
        QFile out(large);
        out.open(QIODevice::WriteOnly);
        QByteArray piece(1 << 20, Qt::Uninitialized);
        QRandomGenerator random(11);
        for (int i = 0; i < 100; ++i) {
            random.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / 4);
            out.write(piece);
        }
        out.close();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("KV_BENCH_LARGE_FILE", large);
        e.insert("REDMINE_URL", s.url);
        e.insert("REDMINE_KEY", s.key);
        e.insert("REDMINE_PROJECT", s.project);
        QProcess child;
        child.setProcessEnvironment(e);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(self, {});
        child.waitForFinished(600000);
        const QList<QByteArray> kb = child.readAllStandardOutput().simplified().split(' ');
        if (child.exitCode() == 0 && kb.size() == 2)
            std::printf("A 100 MB attachment: peak %.1f MB above idle (idle %.1f MB)\n",
                        double(kb[1].toLongLong() - kb[0].toLongLong()) / 1024, double(kb[0].toLongLong()) / 1024);
        else
            std::printf("A 100 MB attachment: not sent (the server's limit?)\n");
    }
    setup = nullptr;
    if (ownServer) {
        QProcess stop;
        stop.setProcessEnvironment(serverEnvironment);
        stop.start(scriptPath(), {"stop"});
        stop.waitForFinished(60000);
    }
    return 0;
}
