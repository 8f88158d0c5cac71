/*
 * Builds report pages with real encoded clips, opens them in headless Chromium and reads back what
 * the browser made of them. A script appended to a copy of the page writes its findings into the
 * document as one marked line; dumpDom returns the document as text, and a regular expression
 * picks the line out. One test checks that a clip loads with the right length from the report
 * folder and from its unzipped archive, the other that a clip does not widen the page.
 */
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

// False when the program does not start, outlasts two minutes, crashes or exits with a code other
// than 0. The end of its error output goes to errors in each case, so the caller can show it.
bool run(const QString &program, const QStringList &arguments, QString *errors)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    *errors = QString::fromLocal8Bit(process.readAllStandardError().right(2000));
    return ok;
}

// The defaults mean that no usable answer came: readyState stays at -1 and fails the test's check
// for 1 or more. raw keeps the page's own words or the browser's errors for the failure message.
struct Played {
    int readyState = -1;
    double duration = 0;
    int width = 0;
    QString raw;
};

// The copy lies beside the page so that the clip's relative address still leads to the same file.
// The page itself stays untouched, as it is packed later.
Played play(const QString &pageFile)
{
    QString withProbe = pageFile;
    withProbe.replace(QStringLiteral("index.html"), QStringLiteral("probe.html"));
    // QFile::copy does not overwrite, so a probe left from an earlier call would be opened in
    // place of the new copy.
    QFile::remove(withProbe);
    QFile::copy(pageFile, withProbe);
    QFile page(withProbe);
    Played played;
    if (!page.open(QIODevice::Append) || page.write(probe) != probe.size())
        return played;
    // Closing writes out what is still buffered, which the browser must find in the file.
    page.close();
    // The budget of virtual time keeps the page running until the metadata can load, before the
    // document is dumped.
    const ChromiumRun browser = dumpDom(withProbe, {QStringLiteral("--virtual-time-budget=10000"),
                                                    QStringLiteral("--autoplay-policy=no-user-gesture-required")});
    // The dump contains the script as well. It writes 'KV' + 'CLIP[' in two pieces, so its source
    // does not match here and the match is the paragraph it added.
    const QRegularExpressionMatch told = QRegularExpression(QStringLiteral("KVCLIP\\[([^\\]]*)\\]")).match(browser.dom);
    played.raw = told.hasMatch() ? told.captured(1) : browser.errors;
    const QStringList parts = told.captured(1).split(u' ');
    // "1 4 320" has three parts: state, length and width. "none" and "error 4" have fewer, so the
    // defaults stay and raw tells why.
    if (parts.size() == 3) {
        played.readyState = parts[0].toInt();
        played.duration = parts[1].toDouble();
        played.width = parts[2].toInt();
    }
    return played;
}

// Appended to a copy of a page: once it has loaded (and its clip's metadata, when it has one),
// how wide the page is, where the bug's picture and clip stand (left, top, width, height) and
// where its description's cell ends.
const QByteArray measure = "<script>\r\n"
                           "function box(e) {\r\n"
                           "  if (!e) return '-';\r\n"
                           "  var r = e.getBoundingClientRect();\r\n"
                           "  return [r.left, r.top, r.width, r.height].map(Math.round).join(',');\r\n"
                           "}\r\n"
                           "function tell() {\r\n"
                           "  var p = document.createElement('p');\r\n"
                           "  var cell = document.querySelectorAll('td')[1];\r\n"
                           "  p.textContent = 'KV' + 'PAGE[' + document.documentElement.scrollWidth + ' '\r\n"
                           "    + box(document.querySelector('td img')) + ' ' + box(document.querySelector('video')) + ' '\r\n"
                           "    + Math.round(cell.getBoundingClientRect().right) + ']';\r\n"
                           "  document.body.appendChild(p);\r\n"
                           "}\r\n"
                           "var v = document.querySelector('video');\r\n"
                           "window.addEventListener('load', function () {\r\n"
                           "  if (!v || v.readyState >= 1) tell();\r\n"
                           "  else { v.addEventListener('loadedmetadata', tell); v.addEventListener('error', tell); }\r\n"
                           "});\r\n"
                           "</script>\r\n";

// A page width of 0 means that the measurement failed. A missing picture or clip is an empty
// rectangle, and raw is again the text for the failure message.
struct Measured {
    int pageWidth = 0;
    QRect picture;
    QRect clip;
    int descriptionRight = 0;
    QString raw;
};

// "8,40,800,450" becomes a rectangle at 8, 40 of 800 x 450, the order in which the script lists
// left, top, width and height. The "-" of a missing element gives an empty one.
QRect boxOf(const QString &text)
{
    const QStringList parts = text.split(u',');
    return parts.size() == 4 ? QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()) : QRect();
}

// Writes into the given folder, where the page's relative addresses find the picture and clip. The
// file is truncated, so a second call in the same folder replaces the first page.
Measured measured(const QString &folder, const QByteArray &page)
{
    const QString path = QDir(folder).filePath(QStringLiteral("measure.html"));
    QFile file(path);
    Measured result;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(page + measure) != page.size() + measure.size())
        return result;
    file.close();
    // The window's 1400 pixels are the width that pageKeepsItsWidth compares against; change both
    // together.
    const ChromiumRun browser = dumpDom(path, {QStringLiteral("--window-size=1400,900"),
                                               QStringLiteral("--virtual-time-budget=10000")});
    const QRegularExpressionMatch told = QRegularExpression(QStringLiteral("KVPAGE\\[([^\\]]*)\\]")).match(browser.dom);
    result.raw = told.hasMatch() ? told.captured(1) : browser.errors;
    // Spaces part the four fields and commas the numbers within a box. A page without a clip still
    // has four fields, since "-" holds the clip's place.
    const QStringList parts = told.captured(1).split(u' ');
    if (parts.size() == 4) {
        result.pageWidth = parts[0].toInt();
        result.picture = boxOf(parts[1]);
        result.clip = boxOf(parts[2]);
        result.descriptionRight = parts[3].toInt();
    }
    return result;
}

// A clip as the program writes one: 1 s of numbered pictures.
void writeClip(const QString &path, QSize size)
{
    constexpr int rate = 30;
    kv::ClipEncoder encoder(size, 8'000'000, rate);
    // Ten seconds in microseconds, well over the one second encoded, so the whole recording can
    // stay in the ring.
    kv::PacketRing ring(10'000'000, 256 << 20);
    // The ring gets the encoder's picture size and extradata before the first packet.
    ring.startRecording(encoder.videoSize(), encoder.extradata());
    for (int i = 0; i < rate; ++i)
        for (kv::EncodedPacket &packet : encoder.encode(FrameCounter::frame(size, i), i * 1'000'000LL / rate))
            ring.append(std::move(packet));
    // The argument is the moment the clip ends at, in microseconds: one second, just after the
    // last picture at 29/30 s.
    kv::ClipWriter::write(ring.clip(1'000'000), path);
}

} // namespace

class TestClipBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clipPlaysFromFolderAndPack();
    void pageKeepsItsWidth_data();
    void pageKeepsItsWidth();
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
        // 165 pictures at 30 a second are 5.5 s. The clip below ends there and is 4 s long, so it
        // starts at 1.5 s, while its first packet is the key frame at 1 s.
        for (int i = 0; i < 165; ++i)
            for (kv::EncodedPacket &packet : encoder.encode(FrameCounter::frame(QSize(320, 240), i), i * 1'000'000LL / rate))
                ring.append(std::move(packet));
        const kv::ReplayClip clip = ring.clip(5'500'000);
        // Makes sure that the case is the intended one. If the first packet stood at the start, a
        // clip without a working edit list would pass as well.
        QVERIFY(clip.packets.constFirst()->pts < clip.startMicros);
        kv::ClipWriter::write(clip, report.filePath(clipName));
    }
    QImage poster(320, 240, QImage::Format_RGB32);
    poster.fill(Qt::darkCyan);
    QVERIFY(poster.save(report.filePath(QStringLiteral("5-1.png")), "PNG"));

    kv::ReportCounters counters;
    QByteArray page = kv::ReportBlocks::header({QStringLiteral("5"), QStringLiteral("Игра"), QStringLiteral("Тестер"),
                                                QStringLiteral("1.1.2027")});
    // The clip's name has a space, Cyrillic letters and a "#", which in an address would begin a
    // fragment. Both names therefore go through imageSource and are not put in as they are.
    page += kv::ReportBlocks::bug(QStringLiteral("Баг № 5-1"), kv::imageSource(QStringLiteral("5-1.png")),
                                  QStringLiteral("Проваливается под пол"), kv::severityTexts().constFirst(),
                                  kv::imageSource(clipName));
    // Counted before closing() takes the counters, so that the totals include the bug just
    // written.
    counters.count(kv::severityTable.front().severity);
    page += kv::ReportBlocks::closing(counters);
    QFile pageFile(report.filePath(QStringLiteral("index.html")));
    QVERIFY(pageFile.open(QIODevice::WriteOnly) && pageFile.write(page) == page.size());
    pageFile.close();

    const Played inFolder = play(pageFile.fileName());
    QVERIFY2(inFolder.readyState >= 1, qPrintable(inFolder.raw));
    // One picture's length, 1/30 s, is allowed either way. Playing from the key frame would give
    // 4.5 s, far outside it.
    QVERIFY2(qAbs(inFolder.duration - 4) <= 1.0 / 30, qPrintable(inFolder.raw));
    QCOMPARE(inFolder.width, 320);
    // Removed before the folder is packed, so that the archive is made from the report's own
    // files.
    QFile::remove(report.filePath(QStringLiteral("probe.html")));

    std::shared_ptr<const kv::HeldFolder> folder;
    // 0 is success; the held folder comes back through the second argument and is what pack()
    // reads from.
    QCOMPARE(kv::HeldFolder::open(report.path(), folder), 0);
    QString archive;
    try {
        archive = kv::ListPack::pack(*folder, kv::ListPack::reportName);
    } catch (const kv::Failure &failure) {
        QFAIL(qPrintable(failure.message()));
    }
    QVERIFY2(run(unzip, {QStringLiteral("-q"), archive, QStringLiteral("-d"), elsewhere.path()}, &errors),
             qPrintable(errors));
    // Played from a different folder, so the clip has to come from the archive by its relative
    // address, with its name intact after zipping and unzipping.
    const Played unpacked = play(QDir(elsewhere.path()).filePath(QStringLiteral("index.html")));
    QVERIFY2(unpacked.readyState >= 1, qPrintable(unpacked.raw));
    QVERIFY2(qAbs(unpacked.duration - 4) <= 1.0 / 30, qPrintable(unpacked.raw));
}

void TestClipBrowser::pageKeepsItsWidth_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("clip");

    // At its own size this clip would stand 480 pixels wider than the picture and push the
    // description to the right. The next row needs enlarging instead, and the last one pairs a
    // square picture with a wide clip.
    QTest::newRow("a clip larger than the picture") << QSize(800, 450) << QSize(1280, 720);
    QTest::newRow("a clip smaller than the picture") << QSize(900, 506) << QSize(640, 360);
    QTest::newRow("a clip of another shape") << QSize(700, 700) << QSize(1280, 720);
}

// In a window 1400 pixels wide, a bug's clip stands under its picture at the picture's width:
// the page is no wider than the same page without the clip, and the description stays on the
// screen.
void TestClipBrowser::pageKeepsItsWidth()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, clip);
    if (chromiumPath().isEmpty())
        QSKIP("chromium is not installed");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage shot(picture, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    QVERIFY(shot.save(QDir(folder.path()).filePath(QStringLiteral("5-1.png")), "PNG"));
    writeClip(QDir(folder.path()).filePath(QStringLiteral("5-1.mp4")), clip);

    // Both pages come from here and differ in the clip's address alone; an empty one gives the
    // page without a clip. The description is a sentence repeated 40 times, long enough to take
    // whatever width its column is given.
    const auto page = [](const QString &clipSource) {
        kv::ReportCounters counters;
        counters.count(kv::severityTable.front().severity);
        QString description;
        for (int i = 0; i < 40; ++i)
            description += QStringLiteral("Персонаж проваливается под пол у моста. ");
        return kv::ReportBlocks::header({QStringLiteral("5"), QStringLiteral("Игра"), QStringLiteral("Тестер"),
                                         QStringLiteral("1.1.2027")})
               + kv::ReportBlocks::bug(QStringLiteral("Баг № 5-1"), QStringLiteral("5-1.png"), description,
                                       kv::severityTexts().constFirst(), clipSource)
               + kv::ReportBlocks::closing(counters);
    };
    const Measured without = measured(folder.path(), page(QString()));
    const Measured with = measured(folder.path(), page(QStringLiteral("5-1.mp4")));
    // Above 0 rules out a failed measurement, which would otherwise pass as a very narrow page.
    // This page is the yardstick, so it must fit the window itself.
    QVERIFY2(without.pageWidth > 0 && without.pageWidth <= 1400, qPrintable(without.raw));
    QVERIFY2(with.pageWidth > 0 && with.pageWidth <= without.pageWidth,
             qPrintable(QStringLiteral("%1 against %2").arg(with.raw, without.raw)));
    QVERIFY2(with.descriptionRight <= 1400, qPrintable(with.raw));
    // The picture keeps its own size in pixels, so the clip has adapted to it and not the other
    // way round.
    QCOMPARE(with.picture.size(), picture);
    // One pixel is allowed for rounding, as the script rounds the numbers it reports.
    QVERIFY2(qAbs(with.clip.width() - picture.width()) <= 1, qPrintable(with.raw));
    // QRect::bottom() is top + height - 1, so a clip that touches the picture's lower edge counts
    // as below it.
    QVERIFY2(with.clip.left() == with.picture.left() && with.clip.top() >= with.picture.bottom(), qPrintable(with.raw));
}

QTEST_MAIN(TestClipBrowser)
#include "tst_clip_browser.moc"
