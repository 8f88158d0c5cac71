/*
 * Drives the real windows to build a bug list and lets headless Chromium judge the result: the
 * natural size of each image the browser loads from index.html is compared with the size of the
 * picture that was saved or dropped. The windows and `shotpath` are globals shared by the tests;
 * initTestCase makes the windows and cleanupTestCase destroys them. The page is named relatively,
 * so a test first enters its own temporary folder. Then come the header, startList, and for each
 * picture a choice followed by Button2Click, or by Button3Click for the last, before the page goes
 * to the browser.
 */
#include "base/Failure.h"
#include "widgets/TOpenPictureDialog.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "HeadlessChromium.h"
#include "ModalHelpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {


// Appended to a copy of the page: once everything has loaded, the natural size of every
// image (0x0 for one the browser could not load) is written into the document, where
// --dump-dom shows it.
const QByteArray sizeProbe = "<script>addEventListener('load', function () {\r\n"
                             "  var w = [];\r\n"
                             "  for (var i = 0; i < document.images.length; i++) "
                             "w.push(document.images[i].naturalWidth + 'x' "
                             "+ document.images[i].naturalHeight);\r\n"
                             "  var p = document.createElement('p');\r\n"
                             "  p.textContent = 'KVSIZES[' + w.join(',') + ']';\r\n"
                             "  document.body.appendChild(p);\r\n"
                             "});</script>\r\n";

// Call this before the click that opens the dialog. That click blocks in the dialog's own event
// loop, and the queued timer runs inside that loop, when the dialog is the active modal widget.
void chooseInDialog(const QString &path)
{
    QTimer::singleShot(0, [path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // A failed check leaves the lambda alone, not the test function that queued it.
        QVERIFY(dialog != nullptr);
        chooseInList(dialog, path);
    });
}

QImage filled(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The natural sizes of the page's images as headless Chromium loads them, "WxH" each.
QStringList loadedSizes(const QString &folder)
{
    // Copies the page with the probe script appended, has Chromium dump the copy's DOM and reads
    // the sizes from it. A failure comes back as a one-item list holding its reason, so the
    // caller's comparison prints that reason in place of the sizes.
    QFile page(folder + QStringLiteral("/index.html"));
    if (!page.open(QIODevice::ReadOnly))
        return {QStringLiteral("no page")};
    // The copy lies in the same folder as the page, so relative image references resolve to the
    // same files.
    QFile probe(folder + QStringLiteral("/probe.html"));
    if (!probe.open(QIODevice::WriteOnly))
        return {QStringLiteral("no probe")};
    probe.write(page.readAll() + sizeProbe);
    // Closing flushes the buffered bytes; the browser is another process and would otherwise read
    // a short file.
    probe.close();

    const ChromiumRun browser = dumpDom(probe.fileName(), {QStringLiteral("--run-all-compositor-stages-before-draw"),
                                                           QStringLiteral("--virtual-time-budget=5000")});
    if (!browser.finished)
        return {QStringLiteral("browser hung")};
    QFile::remove(probe.fileName());
    const QString &dom = browser.dom;
    // The dump also holds the script's own source, where a quote follows `KVSIZES[`. The pattern
    // allows digits, x and commas up to the bracket, so it matches the paragraph the script wrote
    // and not the script.
    const QRegularExpressionMatch sizes
        = QRegularExpression(QStringLiteral("KVSIZES\\[([0-9x,]*)\\]")).match(dom);
    if (!sizes.hasMatch())
        return {browser.errors};
    // "3x2,5x4" gives two items. Skipping empty parts makes a page without images give an empty
    // list, not a list of one empty string.
    return sizes.captured(1).split(u',', Qt::SkipEmptyParts);
}

} // namespace

class TestPickerBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void screenshotsLoadInBrowser_data();
    void screenshotsLoadInBrowser();
    void screenshotsFromElsewhereLoadInBrowser();

private:
    QString m_startDir;
};

void TestPickerBrowser::initTestCase()
{
    // A skip in initTestCase skips the test functions too.
    if (chromiumPath().isEmpty())
        QSKIP("chromium is not installed");
    m_startDir = QDir::currentPath();
    createWindows();
    Form2->show();
    Form2->nomer->setText(QStringLiteral("3"));
    Form1->show();
}

void TestPickerBrowser::cleanupTestCase()
{
    // The tests leave the process in a temporary folder that was deleted when they returned.
    QDir::setCurrent(m_startDir);
    destroyWindows();
}

void TestPickerBrowser::screenshotsLoadInBrowser_data()
{
    QTest::addColumn<QStringList>("names");
    // Each name changes meaning if written raw into the page: `c#d.png` would ask for `c`,
    // `what?.png` for `what`, and `%41%20.png` for a file called `A .png`. Having both `a&b.png`
    // and `a&amp;b.png` shows whether the ampersand itself is escaped.
    QTest::newRow("names a browser reads differently") << QStringList{
        QStringLiteral("shot one.png"),
        QStringLiteral("скриншот бага.png"),
        QStringLiteral("a&b.png"),
        QStringLiteral("a&amp;b.png"),
        QStringLiteral("c#d.png"),
        QStringLiteral("100%.png"),
        QStringLiteral("%41%20.png"),
        QStringLiteral("say \"hi\".png"),
        QStringLiteral("what?.png"),
        QStringLiteral("it's <b>.png"),
        QStringLiteral("всё & # % \" ? вместе.png"),
        QStringLiteral("日本 ☃.png"),
    };
    // With a single name the loop goes straight to Button3Click, so the last bug's path is tried
    // without a Button2Click before it.
    QTest::newRow("one picture, the last bug's")
        << QStringList{QStringLiteral("Ёж #1 & \"все\" 50%.bmp")};
}

// A list made through the windows, each bug with its own screenshot beside the page: every
// image of the finished page loads in a real browser.
void TestPickerBrowser::screenshotsLoadInBrowser()
{
    QFETCH(QStringList, names);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    // Unequal sides tell width from height, and neither matches the 0x0 of an image that failed to
    // load.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    for (const QString &name : names)
        QVERIFY2(picture.save(dir.filePath(name)), qPrintable(name));

    const kv::ReportFile report(QStringLiteral("index.html"));
    report.writeHeader(
        kv::ReportBlocks::header({QStringLiteral("3"), QStringLiteral("Игра"),
                                  QStringLiteral("Тестер"), QStringLiteral("1.1.2027")}));
    Form1->startList(report);
    Form1->bugnomer->setText(QStringLiteral("Баг № 3-1"));
    for (int i = 0; i < names.size(); ++i) {
        chooseInDialog(dir.filePath(names[i]));
        try {
            Form1->Button1Click();
            // The picture may still be loading when the click returns, so the load is awaited
            // before `shotpath` is compared.
            Form1->awaitScreenshot();
        } catch (const kv::Failure &failure) {
            QFAIL(qPrintable(failure.message() + " for " + Form1->OpenPictureDialog1->FileName()));
        }
        QCOMPARE(shotpath, dir.filePath(names[i]));
        if (i + 1 < names.size())
            Form1->Button2Click();
        else
            Form1->Button3Click();
    }
    QVERIFY(Form1->listFinished());

    QCOMPARE(loadedSizes(dir.path()), QStringList(names.size(), QStringLiteral("3x2")));
}

// Screenshots picked in other folders, two of them with the same name, and a pasted one: the
// program puts them beside the page, and the browser loads every one of them.
void TestPickerBrowser::screenshotsFromElsewhereLoadInBrowser()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString reportFolder = dir.filePath(QStringLiteral("report"));
    QVERIFY(QDir().mkpath(reportFolder));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("b"))));
    QVERIFY(QDir::setCurrent(reportFolder));
    const QString a = dir.filePath(QStringLiteral("a/shot.png"));
    const QString b = dir.filePath(QStringLiteral("b/shot.png"));
    const QString odd = dir.filePath(QStringLiteral("a/c#d & e%.bmp"));
    // Each picture has its own size, so the sizes read back show which file stands at which place
    // in the page.
    QVERIFY(filled({3, 2}, Qt::darkGreen).save(a));
    QVERIFY(filled({5, 4}, Qt::darkBlue).save(b));
    QVERIFY(filled({9, 8}, Qt::darkRed).save(odd));
    const QImage pasted = filled({7, 6}, Qt::yellow);

    const kv::ReportFile report(QStringLiteral("index.html"));
    report.writeHeader(
        kv::ReportBlocks::header({QStringLiteral("4"), QStringLiteral("Игра"),
                                  QStringLiteral("Тестер"), QStringLiteral("1.1.2027")}));
    Form1->startList(report, QStringLiteral("4"));
    // The same file twice, then another file with the same name, then an empty string that stands
    // for the pasted image, then a name with special characters.
    const QStringList picks{a, a, b, QString(), odd};
    for (qsizetype i = 0; i < picks.size(); ++i) {
        try {
            if (picks[i].isEmpty()) {
                Form1->Panel1ImageDrop(pasted);
            } else {
                chooseInDialog(picks[i]);
                Form1->Button1Click();
            }
            if (i + 1 < picks.size())
                Form1->Button2Click();
            else
                Form1->Button3Click();
        } catch (const kv::Failure &failure) {
            QFAIL(qPrintable(failure.message()));
        }
    }
    QVERIFY(Form1->listFinished());
    // Picking `a` twice leaves one shot.png, `b` becomes "shot (2).png", and the pasted image,
    // fourth in list 4, is saved as 4-4.png. The folder is listed before loadedSizes puts its
    // probe page there.
    QCOMPARE(QDir(reportFolder).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("4-4.png"), QStringLiteral("c#d & e%.bmp"),
                          QStringLiteral("index.html"), QStringLiteral("shot (2).png"),
                          QStringLiteral("shot.png")}));
    QCOMPARE(loadedSizes(reportFolder),
             QStringList({QStringLiteral("3x2"), QStringLiteral("3x2"), QStringLiteral("5x4"),
                          QStringLiteral("7x6"), QStringLiteral("9x8")}));
}

QTEST_MAIN(TestPickerBrowser)
#include "tst_picker_browser.moc"
