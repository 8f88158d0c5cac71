#include "FrameCounter.h"
#include "base/Failure.h"
#include "base/HeldFolder.h"
#include "replay/ClipEncoder.h"
#include "replay/ClipWriter.h"
#include "replay/PacketRing.h"
#include "report/ListPack.h"
#include "report/ReportBlocks.h"
#include "report/ReportCounters.h"
#include "HeadlessChromium.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A bug's replay clip as the browser plays it: the page from its folder and from the packed
// list unpacked elsewhere, each time with the clip's metadata loaded and its length right.
// The clip is the program's own, which starts between key frames: the browser must leave out
// the pictures before its start as the MP4's edit list says.

namespace {

// Appended to a copy of the page: once the clip's metadata is in, its state and length go into
// the document, where --dump-dom shows them.
const QByteArray probe = "<script>\r\n"
                         "var v = document.querySelector('video');\r\n"
                         "function tell(what) {\r\n"
                         "  var p = document.createElement('p');\r\n"
                         "  p.textContent = 'KV' + 'CLIP[' + what + ']';\r\n"
                         "  document.body.appendChild(p);\r\n"
                         "}\r\n"
                         "if (!v) tell('none');\r\n"
                         "else if (v.readyState >= 1) tell(v.readyState + ' ' + v.duration + ' ' + v.videoWidth);\r\n"
                         "else {\r\n"
                         "  v.addEventListener('loadedmetadata', function () { tell(v.readyState + ' ' + v.duration + ' ' + v.videoWidth); });\r\n"
                         "  v.addEventListener('error', function () { tell('error ' + (v.error ? v.error.code : '')); });\r\n"
                         "}\r\n"
                         "</script>\r\n";

bool run(const QString &program, const QStringList &arguments, QString *errors)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    *errors = QString::fromLocal8Bit(process.readAllStandardError().right(2000));
    return ok;
}

struct Played {
    int readyState = -1;
    double duration = 0;
    int width = 0;
    QString raw;
};

Played play(const QString &pageFile)
{
    QString withProbe = pageFile;
    withProbe.replace(QStringLiteral("index.html"), QStringLiteral("probe.html"));
    QFile::remove(withProbe);
    QFile::copy(pageFile, withProbe);
    QFile page(withProbe);
    Played played;
    if (!page.open(QIODevice::Append) || page.write(probe) != probe.size())
        return played;
    page.close();
    const ChromiumRun browser = dumpDom(withProbe, {QStringLiteral("--virtual-time-budget=10000"),
                                                    QStringLiteral("--autoplay-policy=no-user-gesture-required")});
    const QRegularExpressionMatch told = QRegularExpression(QStringLiteral("KVCLIP\\[([^\\]]*)\\]")).match(browser.dom);
    played.raw = told.hasMatch() ? told.captured(1) : browser.errors;
    const QStringList parts = told.captured(1).split(u' ');
    if (parts.size() == 3) {
        played.readyState = parts[0].toInt();
        played.duration = parts[1].toDouble();
        played.width = parts[2].toInt();
    }
    return played;
}

} // namespace

class TestClipBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clipPlaysFromFolderAndPack();
};

void TestClipBrowser::clipPlaysFromFolderAndPack()
{
    if (chromiumPath().isEmpty())
        QSKIP("chromium is not installed");
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        QSKIP("unzip is not installed");
    QTemporaryDir reportDir;
    QTemporaryDir elsewhere;
    QVERIFY(reportDir.isValid() && elsewhere.isValid());
    const QDir report(reportDir.path());

    // 4 s asked for 5.5 s into a recording with a key frame a second: the clip starts half a
    // second after the key frame it is decoded from.
    const QString clipName = QStringLiteral("5-1 клип #1.mp4");
    QString errors;
    {
        constexpr int rate = 30;
        kv::ClipEncoder encoder(QSize(320, 240), 8'000'000, rate);
        kv::PacketRing ring(4'000'000, 256 << 20);
        ring.startRecording(encoder.videoSize(), encoder.extradata());
        for (int i = 0; i < 165; ++i)
            for (kv::EncodedPacket &packet : encoder.encode(FrameCounter::frame(QSize(320, 240), i), i * 1'000'000LL / rate))
                ring.append(std::move(packet));
        const kv::ReplayClip clip = ring.clip(5'500'000);
        QVERIFY(clip.packets.constFirst()->pts < clip.startMicros);
        kv::ClipWriter::write(clip, report.filePath(clipName));
    }
    QImage poster(320, 240, QImage::Format_RGB32);
    poster.fill(Qt::darkCyan);
    QVERIFY(poster.save(report.filePath(QStringLiteral("5-1.png")), "PNG"));

    kv::ReportCounters counters;
    QByteArray page = kv::ReportBlocks::header({QStringLiteral("5"), QStringLiteral("Игра"), QStringLiteral("Тестер"),
                                                QStringLiteral("1.1.2027")});
    page += kv::ReportBlocks::bug(QStringLiteral("Баг № 5-1"), kv::imageSource(QStringLiteral("5-1.png")),
                                  QStringLiteral("Проваливается под пол"), kv::severityTexts().constFirst(),
                                  kv::imageSource(clipName));
    counters.count(kv::severityTable.front().severity);
    page += kv::ReportBlocks::closing(counters);
    QFile pageFile(report.filePath(QStringLiteral("index.html")));
    QVERIFY(pageFile.open(QIODevice::WriteOnly) && pageFile.write(page) == page.size());
    pageFile.close();

    const Played inFolder = play(pageFile.fileName());
    QVERIFY2(inFolder.readyState >= 1, qPrintable(inFolder.raw));
    QVERIFY2(qAbs(inFolder.duration - 4) <= 1.0 / 30, qPrintable(inFolder.raw));
    QCOMPARE(inFolder.width, 320);
    QFile::remove(report.filePath(QStringLiteral("probe.html")));

    std::shared_ptr<const kv::HeldFolder> folder;
    QCOMPARE(kv::HeldFolder::open(report.path(), folder), 0);
    QString archive;
    try {
        archive = kv::ListPack::pack(*folder, kv::ListPack::reportName);
    } catch (const kv::Failure &failure) {
        QFAIL(qPrintable(failure.message()));
    }
    QVERIFY2(run(unzip, {QStringLiteral("-q"), archive, QStringLiteral("-d"), elsewhere.path()}, &errors),
             qPrintable(errors));
    const Played unpacked = play(QDir(elsewhere.path()).filePath(QStringLiteral("index.html")));
    QVERIFY2(unpacked.readyState >= 1, qPrintable(unpacked.raw));
    QVERIFY2(qAbs(unpacked.duration - 4) <= 1.0 / 30, qPrintable(unpacked.raw));
}

QTEST_MAIN(TestClipBrowser)
#include "tst_clip_browser.moc"
