/*
 * Proves in a real browser that a packed list still finds its pictures after being unpacked
 * somewhere else. The test writes a page and its pictures, packs them, unpacks the archive with
 * unzip into a second folder and adds a script to the unpacked page only. Headless Chromium loads
 * that page and dumps the document, in which the script has noted the natural size of every image.
 * As the sizes differ from picture to picture, comparing them in page order shows that the right
 * file was loaded for each bug.
 */
#include "base/Failure.h"
#include "base/HeldFolder.h"
#include "report/ListPack.h"
#include "report/ReportBlocks.h"
#include "report/ReportCounters.h"
#include "HeadlessChromium.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Names that break if a step escapes too little or too much: "%41%42.png" would be looked for as
// "AB.png", and "bug#2.png" would end at the hash sign.
const QStringList pictureNames{
    QStringLiteral("shot one.png"),      QStringLiteral(" leading blank.png"), QStringLiteral("bug#2.png"),
    QStringLiteral("100% crash.png"),    QStringLiteral("%41%42.png"),         QStringLiteral("скриншот бага.png"),
    QStringLiteral("a&b \"quoted\".png"), QStringLiteral("😀 emoji.png"),       QStringLiteral("why?.png"),
};

// Each picture has a size of its own, so the browser's natural sizes tell which file it loaded.
QSize sizeOf(qsizetype i)
{
    // From 11x3 for the first picture to 19x19 for the ninth. A picture that fails to load reports
    // 0x0, which matches none of them.
    return {int(11 + i), int(3 + 2 * i)};
}

// Appended to the unpacked page: once everything has loaded, every image's natural size goes
// into the document, where --dump-dom shows it.
const QByteArray probe = "<script>addEventListener('load', function () {\r\n"
                         "  var seen = [];\r\n"
                         "  for (var i = 0; i < document.images.length; i++)\r\n"
                         "    seen.push(document.images[i].naturalWidth + 'x' + document.images[i].naturalHeight);\r\n"
                         "  var p = document.createElement('p');\r\n"
                         "  p.textContent = 'KVLOADED[' + seen.join(';') + ']';\r\n"
                         "  document.body.appendChild(p);\r\n"
                         "});</script>\r\n";

} // namespace

class TestListPackBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unpackedPageShowsEveryPicture();
};

// The list is packed, unpacked in another folder, and opened there: every bug's picture loads,
// so each came along under the name the page asks for.
void TestListPackBrowser::unpackedPageShowsEveryPicture()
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

    QByteArray page = kv::ReportBlocks::header({QStringLiteral("5"), QStringLiteral("Игра"), QStringLiteral("Тестер"),
                                                QStringLiteral("1.1.2027")});
    kv::ReportCounters counters;
    for (qsizetype i = 0; i < pictureNames.size(); ++i) {
        QImage picture(sizeOf(i), QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY2(picture.save(report.filePath(pictureNames[i]), "PNG"), qPrintable(pictureNames[i]));
        page += kv::ReportBlocks::bug(QStringLiteral("Баг № 5-%1").arg(i + 1), kv::imageSource(pictureNames[i]),
                                      QStringLiteral("Картинка"), kv::severityTexts().constFirst());
        // Has to run for every bug before the closing block is made from the counters.
        counters.count(kv::severityTable.front().severity);
    }
    page += kv::ReportBlocks::closing(counters);
    QFile pageFile(report.filePath(QStringLiteral("index.html")));
    QVERIFY(pageFile.open(QIODevice::WriteOnly) && pageFile.write(page) == page.size());
    // Buffered bytes must be on disk before the packer reads the page.
    pageFile.close();

    std::shared_ptr<const kv::HeldFolder> folder;
    QCOMPARE(kv::HeldFolder::open(report.path(), folder), 0);
    QString archive;
    try {
        archive = kv::ListPack::pack(*folder, kv::ListPack::reportName);
    } catch (const kv::Failure &failure) {
        QFAIL(qPrintable(failure.message()));
    }
    QProcess tool;
    tool.start(unzip, {QStringLiteral("-q"), archive, QStringLiteral("-d"), elsewhere.path()});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QFile unpacked(QDir(elsewhere.path()).filePath(QStringLiteral("index.html")));
    // Appending leaves the packed bytes as they are. The script still runs while the page is being
    // parsed, so its listener is in place before the load event.
    QVERIFY(unpacked.open(QIODevice::Append));
    QVERIFY(unpacked.write(probe) == probe.size());
    unpacked.close();

    // The time budget lets the page run on virtual time before the document is dumped, so the load
    // handler gets its turn.
    const ChromiumRun browser = dumpDom(unpacked.fileName(), {QStringLiteral("--virtual-time-budget=5000")});
    QVERIFY(browser.finished);
    // The dump also contains the script's own text, but there a quote follows the bracket, so only
    // the finished list matches.
    const QRegularExpressionMatch loaded
        = QRegularExpression(QStringLiteral("KVLOADED\\[([0-9x;]*)\\]")).match(browser.dom);
    QVERIFY2(loaded.hasMatch(), qPrintable(browser.errors));
    const QStringList sizes = loaded.captured(1).split(u';');
    // Guards the indexing below, and shows that the page has no images besides those of the bugs.
    QCOMPARE(sizes.size(), pictureNames.size());
    for (qsizetype i = 0; i < pictureNames.size(); ++i)
        QVERIFY2(sizes[i] == QStringLiteral("%1x%2").arg(sizeOf(i).width()).arg(sizeOf(i).height()),
                 qPrintable(pictureNames[i] + QStringLiteral(": ") + sizes[i]));
}

QTEST_MAIN(TestListPackBrowser)
#include "tst_listpack_browser.moc"
