/*
 * Drops a generated 4K image on the main form, clicks Button2 and compares the PNG found on disk
 * with the source, pixel by pixel. Both data rows share one temporary directory and one opened
 * list, so the second continues from the state the first left.
 */
#include "picture/ImagePicture.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"

#include "ListFlow.h"
#include "ScreenshotFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// A 4K frame pasted or dropped as data is encoded on another thread while the tester types;
// Next, pressed at once or later, saves a PNG of exactly those pixels.
namespace {

// The top 1080 rows are a smooth repeating gradient, the rest has random red values that compress
// poorly. The fixed seed makes each call return the same pixels.
QImage frame()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = y < 1080 ? qRgb(x % 256, y % 256, 128) : qRgb(int(random.bounded(256)), 90, x / 16 % 256);
    }
    return image;
}

} // namespace

class TestLargePaste : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        createWindows();
        openList(m_dir.path(), QStringLiteral("5"));
    }

    void cleanupTestCase() { destroyWindows(); }

    void nextSavesTheSamePixels_data()
    {
        QTest::addColumn<bool>("encodingDone");
        QTest::addColumn<QString>("saved");
        // Row order matters: 5-2.png is expected only after this row has saved 5-1.png.
        QTest::newRow("Next at once") << false << "5-1.png";
        QTest::newRow("Next after the encoding") << true << "5-2.png";
    }

    void nextSavesTheSamePixels()
    {
        QFETCH(bool, encodingDone);
        QFETCH(QString, saved);
        const QImage image = frame();
        Form1->Panel1ImageDrop(image);
        QVERIFY(Form1->pastedScreenshot());
        // The returned data is dropped; the call is made so that the PNG exists before the click.
        if (encodingDone)
            Form1->pastedScreenshot()->png();
        Form1->Button2->click();
        QVERIFY(!Form1->pastedScreenshot());
        // Nothing waits after the click, so the file must already be complete here.
        QVERIFY(samePixels(QImage(m_dir.filePath(saved), "png"), image));
    }
};

QTEST_MAIN(TestLargePaste)
#include "tst_largepaste.moc"
