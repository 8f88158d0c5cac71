/*
 * Loads one generated page in headless Chromium and checks that pictures with awkward file names
 * are the ones shown. The setup saves a picture per name with its own size and colour, puts a
 * decoy where a misread name would lead, appends a bug block per name and ends the page with a
 * script that writes what loaded into the document. The dumped DOM is cut into one entry per
 * image, and each data row compares its own entry. Names, sizes, colours and entries are tied
 * together by index alone, so all of them follow the order of the table.
 */
#include "base/Failure.h"
#include "report/ReportBlocks.h"
#include "report/ReportCounters.h"
#include "report/ReportFile.h"
#include "HeadlessChromium.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {


// The label names the test row and the failure messages; the name is both the file's name on disk
// and what goes through kv::imageSource() into the page.
struct OddName {
    const char *label;
    QString name;
    // The file a browser loads instead when the name reaches the page unprotected; empty where
    // it would load nothing or the page itself.
    QString decoy;
};

// Built once and shared by the setup and the data function, so an index means the same name in
// both.
const QList<OddName> &oddNames()
{
    static const QList<OddName> names{
        {"leading blank", QStringLiteral(" shot.png"), QStringLiteral("shot.png")},
        {"trailing blank", QStringLiteral("shot.png "), QStringLiteral("shot.png")},
        {"blanks at both ends and inside", QStringLiteral("  two  blanks.png  "),
         QStringLiteral("two  blanks.png")},
        {"only blanks", QStringLiteral("   "), {}},
        {"backslash", QStringLiteral("sub\\shot.png"), QStringLiteral("sub/shot.png")},
        {"backslash after dots", QStringLiteral("..\\up.png"), QStringLiteral("../up.png")},
        {"tab", QStringLiteral("a\tb.png"), QStringLiteral("ab.png")},
        {"CR", QStringLiteral("c\rd.png"), QStringLiteral("cd.png")},
        {"LF", QStringLiteral("e\nf.png"), QStringLiteral("ef.png")},
        {"CR LF", QStringLiteral("g\r\nh.png"), QStringLiteral("gh.png")},
        {"leading tab", QStringLiteral("\ttab.png"), QStringLiteral("tab.png")},
        {"trailing LF", QStringLiteral("newline.png\n"), QStringLiteral("newline.png")},
        {"trailing form feed", QStringLiteral("feed.png\f"), QStringLiteral("feed.png")},
        {"bell and escape", QStringLiteral("bell\a\x1b.png"), {}},
        {"DEL", QStringLiteral("del\x7f.png"), {}},
        {"C1 control", QStringLiteral("next\u0085line.png"), QStringLiteral("next\u2026line.png")},
        {"double quotes", QStringLiteral("say \"hi\".png"), QStringLiteral("say")},
        {"hash", QStringLiteral("shot#1.png"), QStringLiteral("shot")},
        {"percent escapes", QStringLiteral("%41%42.png"), QStringLiteral("AB.png")},
        {"question mark", QStringLiteral("why?.png"), QStringLiteral("why")},
        {"entity", QStringLiteral("a&amp;b.png"), QStringLiteral("a&b.png")},
        {"apostrophe and angle brackets", QStringLiteral("it's <b>.png"), {}},
        {"CJK", QStringLiteral("截图 日本語.png"), {}},
        {"emoji", QStringLiteral("😀 bug.png"), {}},
        {"cyrillic", QStringLiteral("скриншот бага.png"), {}},
        {"file scheme", QStringLiteral("file:shot2.png"), QStringLiteral("shot2.png")},
        {"drive letter", QStringLiteral("c:shot.png"), {}},
        {"scheme-like prefix", QStringLiteral("shot-12:30.png"), {}},
        {"colon after a digit", QStringLiteral("12:30.png"), {}},
        {"no-break space", QStringLiteral("\u00a0nbsp.png"), QStringLiteral("nbsp.png")},
    };
    return names;
}

// Each right picture has a size and colour of its own; every decoy is the same other one.
QSize rightSize(qsizetype i)
{
    // The width alone tells the rows apart: index 0 is 10x5 and the last, 29, is 39x5. None has
    // the decoy's height of 61.
    return {int(10 + i), 5};
}

QColor rightColour(qsizetype i)
{
    // The channels must stay within 0 to 255 for a valid colour. At index 29 red is 223 and green
    // 85; red would pass 255 at index 34, so a table that long needs a smaller step.
    return QColor(int(20 + 7 * i), int(230 - 5 * i), 90);
}

const QSize decoySize(61, 61);

// Must give the same text as the page's script, since the two are compared as strings: index 0
// gives "10x5 20,230,90".
QString expected(QSize size, QColor colour)
{
    return QStringLiteral("%1x%2 %3,%4,%5")
        .arg(size.width())
        .arg(size.height())
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue());
}

// The format is named because a file such as "newline.png\n" has no usable extension to take it
// from. PNG is lossless, so the canvas reads back the exact colour.
bool savePicture(const QString &path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// Written after the page's end: once everything has loaded, each image's natural size and the
// colour at its centre go into the document, where --dump-dom shows them.
const QByteArray probe
    = "<script>addEventListener('load', function () {\r\n"
      "  var seen = [];\r\n"
      "  for (var i = 0; i < document.images.length; i++) {\r\n"
      "    var im = document.images[i], text = im.naturalWidth + 'x' + im.naturalHeight;\r\n"
      "    if (im.naturalWidth > 0) {\r\n"
      "      var c = document.createElement('canvas');\r\n"
      "      c.width = im.naturalWidth; c.height = im.naturalHeight;\r\n"
      "      var g = c.getContext('2d');\r\n"
      "      g.drawImage(im, 0, 0);\r\n"
      "      var d = g.getImageData(im.naturalWidth >> 1, im.naturalHeight >> 1, 1, 1).data;\r\n"
      "      text += ' ' + d[0] + ',' + d[1] + ',' + d[2];\r\n"
      "    }\r\n"
      "    seen.push(text);\r\n"
      "  }\r\n"
      "  var p = document.createElement('p');\r\n"
      "  p.textContent = 'KVLOADED[' + seen.join(';') + ']';\r\n"
      "  document.body.appendChild(p);\r\n"
      "});</script>\r\n";

} // namespace

class TestImageNamesBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rightPicture_data();
    void rightPicture();

private:
    QTemporaryDir m_dir;
    // One entry per image in page order, like "10x5 20,230,90"; an image that did not load gives
    // "0x0" and still takes its place.
    QStringList m_loaded;
};

// One page holds a bug for every odd name, each block appended through the report's own file
// step, with a decoy under the name a browser would mistake it for; one browser run loads it.
void TestImageNamesBrowser::initTestCase()
{
    if (chromiumPath().isEmpty())
        QSKIP("chromium is not installed");
    QVERIFY(m_dir.isValid());
    // The report sits one level down so that the decoy "../up.png" still falls inside the
    // temporary directory and is removed with it.
    const QDir folder(m_dir.filePath(QStringLiteral("report")));
    // Saving a picture creates no directories, and the decoy "sub/shot.png" needs this one.
    QVERIFY(folder.mkpath(QStringLiteral("sub")));

    // The names are gathered before any file is saved, so the decoy check below sees later rows as
    // well as earlier ones.
    QStringList names;
    for (const OddName &odd : oddNames())
        names += odd.name;
    for (qsizetype i = 0; i < oddNames().size(); ++i) {
        const OddName &odd = oddNames()[i];
        QVERIFY2(savePicture(folder.filePath(odd.name), rightSize(i), rightColour(i)), odd.label);
        if (odd.decoy.isEmpty())
            continue;
        // A decoy named like a right picture would either not be saved, that file being there
        // already, or be overwritten by it later; the row would then prove nothing.
        QVERIFY2(!names.contains(odd.decoy), odd.label);
        const QString decoy = QDir::cleanPath(folder.filePath(odd.decoy));
        // Rows may share a decoy: both "leading blank" and "trailing blank" lead to shot.png,
        // which is saved once.
        if (!QFileInfo::exists(decoy))
            QVERIFY2(savePicture(decoy, decoySize, Qt::magenta), odd.label);
    }

    const kv::ReportFile report(folder.filePath(QStringLiteral("index.html")));
    kv::ReportCounters counters;
    try {
        report.writeHeader(kv::ReportBlocks::header({QStringLiteral("5"), QStringLiteral("Игра"),
                                                     QStringLiteral("Тестер"),
                                                     QStringLiteral("1.1.2027")}));
        for (qsizetype i = 0; i < names.size(); ++i) {
            report.append(kv::ReportBlocks::bug(QStringLiteral("Баг № 5-%1").arg(i + 1),
                                                kv::imageSource(names[i]),
                                                QStringLiteral("Картинка"),
                                                kv::severityTexts().constFirst()));
            counters.count(kv::severityTable.front().severity);
        }
        report.append(kv::ReportBlocks::closing(counters) + probe);
    } catch (const kv::Failure &failure) {
        QFAIL(qPrintable(failure.message()));
    }

    // Without file access from files every picture is an origin of its own and the canvas
    // refuses to give its pixels back.
    const ChromiumRun browser = dumpDom(report.path(), {QStringLiteral("--allow-file-access-from-files"),
                                                        QStringLiteral("--virtual-time-budget=5000")});
    QVERIFY(browser.finished);
    // The script's own source is in the dump too, but there a quote follows "KVLOADED[", which the
    // character class refuses; only the text the script produced can match.
    const QRegularExpressionMatch loaded
        = QRegularExpression(QStringLiteral("KVLOADED\\[([0-9x ,;]*)\\]")).match(browser.dom);
    QVERIFY2(loaded.hasMatch(), qPrintable(browser.errors));
    m_loaded = loaded.captured(1).split(u';');
    // One image too many or too few would shift the entries after it, so the counts must agree
    // before rows look theirs up by index.
    QCOMPARE(m_loaded.size(), names.size());
}

void TestImageNamesBrowser::rightPicture_data()
{
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<QString>("picture");
    for (qsizetype i = 0; i < oddNames().size(); ++i)
        QTest::newRow(oddNames()[i].label) << i << expected(rightSize(i), rightColour(i));
}

void TestImageNamesBrowser::rightPicture()
{
    QFETCH(qsizetype, index);
    QFETCH(QString, picture);
    // value() gives an empty string for an index out of range, so the row fails in the comparison
    // instead of hitting an assertion.
    QCOMPARE(m_loaded.value(index), picture);
}

QTEST_MAIN(TestImageNamesBrowser)
#include "tst_imagenames_browser.moc"
