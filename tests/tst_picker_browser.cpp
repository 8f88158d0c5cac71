#include "base/Failure.h"
#include "widgets/TOpenPictureDialog.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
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

const QString chromium = QStringLiteral("/usr/bin/chromium");

// Appended to a copy of the page: once everything has loaded, the natural width of every
// image is written into the document, where --dump-dom shows it.
const QByteArray widthProbe = "<script>addEventListener('load', function () {\r\n"
                              "  var w = [];\r\n"
                              "  for (var i = 0; i < document.images.length; i++) "
                              "w.push(document.images[i].naturalWidth);\r\n"
                              "  var p = document.createElement('p');\r\n"
                              "  p.textContent = 'KVWIDTHS[' + w.join(',') + ']';\r\n"
                              "  document.body.appendChild(p);\r\n"
                              "});</script>\r\n";

void chooseInDialog(const QString &path)
{
    QTimer::singleShot(0, [path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        chooseInList(dialog, path);
    });
}

} // namespace

class TestPickerBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void screenshotsLoadInBrowser_data();
    void screenshotsLoadInBrowser();

private:
    QString m_startDir;
};

void TestPickerBrowser::initTestCase()
{
    if (!QFileInfo(chromium).isExecutable())
        QSKIP("chromium is not installed");
    m_startDir = QDir::currentPath();
    createWindows();
    Form2->show();
    Form2->nomer->setText(QStringLiteral("3"));
    Form1->show();
}

void TestPickerBrowser::cleanupTestCase()
{
    QDir::setCurrent(m_startDir);
    destroyWindows();
}

void TestPickerBrowser::screenshotsLoadInBrowser_data()
{
    QTest::addColumn<QStringList>("names");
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

    QFile page(dir.filePath(QStringLiteral("index.html")));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QFile probe(dir.filePath(QStringLiteral("probe.html")));
    QVERIFY(probe.open(QIODevice::WriteOnly));
    probe.write(page.readAll() + widthProbe);
    probe.close();

    QTemporaryDir profile;
    QVERIFY(profile.isValid());
    QProcess browser;
    browser.start(chromium,
                  {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                   QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                   QStringLiteral("--disable-background-networking"),
                   QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                   QStringLiteral("--user-data-dir=") + profile.path(),
                   QStringLiteral("--run-all-compositor-stages-before-draw"),
                   QStringLiteral("--virtual-time-budget=5000"), QStringLiteral("--dump-dom"),
                   QUrl::fromLocalFile(probe.fileName()).toString()});
    QVERIFY(browser.waitForFinished(120000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    const QRegularExpressionMatch widths
        = QRegularExpression(QStringLiteral("KVWIDTHS\\[([0-9,]*)\\]")).match(dom);
    QVERIFY2(widths.hasMatch(),
             qPrintable(QString::fromLocal8Bit(browser.readAllStandardError()).right(2000)));
    const QStringList loaded = widths.captured(1).split(u',', Qt::SkipEmptyParts);
    QCOMPARE(loaded.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(loaded[i] == QLatin1String("3"),
                 qPrintable(names[i] + QStringLiteral(" has width ") + loaded[i]));
}

QTEST_MAIN(TestPickerBrowser)
#include "tst_picker_browser.moc"
