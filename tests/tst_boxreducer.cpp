/*
 * Feeds small hand-made pictures to kv::BoxReducer row by row and compares the averaged blocks it
 * returns with values worked out by hand, then checks how factorsFor() picks the block size for a
 * target.
 */
#include "picture/BoxReducer.h"

#include <QtTest>

namespace {

// Feeds the rows of a picture the way the PNG decoder hands them over.
QImage reduce(const QImage &source, int fx, int fy, bool alpha)
{
    // The reducer gets bare row pointers, so the rows must be in one known layout of four bytes a
    // pixel.
    const QImage rows = source.convertToFormat(QImage::Format_ARGB32);
    kv::BoxReducer reducer(rows.size(), fx, fy, alpha);
    for (int y = 0; y < rows.height(); ++y)
        reducer.addRow(rows.constScanLine(y));
    return reducer.take();
}

// Pixels are given row by row, so their number must be a multiple of width: 8 pixels at width 4
// make two rows.
QImage fromPixels(int width, const QList<QRgb> &pixels)
{
    QImage image(width, int(pixels.size()) / width, QImage::Format_ARGB32);
    for (int i = 0; i < pixels.size(); ++i)
        image.setPixel(i % width, i / width, pixels[i]);
    return image;
}

} // namespace

class BoxReducerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void averagesBlocks_data()
    {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<int>("fx");
        QTest::addColumn<int>("fy");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QImage>("expected");

        QTest::newRow("unreduced copy")
            << fromPixels(2, {qRgb(1, 2, 3), qRgb(4, 5, 6)}) << 1 << 1 << false
            << fromPixels(2, {qRgb(1, 2, 3), qRgb(4, 5, 6)});
        // The left block holds reds 0, 100, 0, 0, one green of 40 and one blue of 80; divided by
        // four pixels that is 25, 10, 20.
        QTest::newRow("2 x 2 blocks")
            << fromPixels(4, {qRgb(0, 0, 0), qRgb(100, 0, 0), qRgb(10, 10, 10), qRgb(10, 10, 10),
                              qRgb(0, 40, 0), qRgb(0, 0, 80), qRgb(30, 30, 30), qRgb(30, 30, 30)})
            << 2 << 2 << false << fromPixels(2, {qRgb(25, 10, 20), qRgb(20, 20, 20)});
        QTest::newRow("factors differ")
            << fromPixels(3, {qRgb(30, 0, 0), qRgb(60, 0, 0), qRgb(90, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)})
            << 3 << 1 << false << fromPixels(1, {qRgb(60, 0, 0), qRgb(0, 0, 0)});
        // 3 x 3 pixels in blocks of 2 leave a last column and row of one pixel. These are divided
        // by the pixels they have: 200 and 200 give 200, not the 100 that dividing by four would
        // give.
        QTest::newRow("partial last blocks")
            << fromPixels(3, {qRgb(10, 10, 10), qRgb(30, 30, 30), qRgb(200, 0, 0),
                              qRgb(10, 10, 10), qRgb(30, 30, 30), qRgb(200, 0, 0),
                              qRgb(0, 0, 50), qRgb(0, 0, 50), qRgb(0, 100, 0)})
            << 2 << 2 << false
            << fromPixels(2, {qRgb(20, 20, 20), qRgb(200, 0, 0), qRgb(0, 0, 50), qRgb(0, 100, 0)});
        // Colour is weighted by alpha, so the red stays 255 beside a fully transparent green,
        // while alpha averages (255 + 0) / 2 = 127.5, expected as 128.
        QTest::newRow("transparent pixels lend no colour")
            << fromPixels(2, {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 0)}) << 2 << 1 << true
            << fromPixels(1, {qRgba(255, 0, 0, 128)});
        QTest::newRow("opaque rows ignore the alpha bytes")
            << fromPixels(2, {qRgba(200, 100, 50, 0), qRgba(200, 100, 50, 0)}) << 2 << 1 << false
            << fromPixels(1, {qRgb(200, 100, 50)});
    }
    void averagesBlocks()
    {
        QFETCH(QImage, source);
        QFETCH(int, fx);
        QFETCH(int, fy);
        QFETCH(bool, alpha);
        QFETCH(QImage, expected);
        const QImage reduced = reduce(source, fx, fy, alpha).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(reduced.size(), expected.size());
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QColor got = reduced.pixelColor(x, y), want = expected.pixelColor(x, y);
                QVERIFY2(std::abs(got.red() - want.red()) <= 2 && std::abs(got.green() - want.green()) <= 2 &&
                             std::abs(got.blue() - want.blue()) <= 2 && std::abs(got.alpha() - want.alpha()) <= 1,
                         qPrintable(QStringLiteral("at %1,%2: %3").arg(x).arg(y).arg(got.name(QColor::HexArgb))));
            }
        }
    }

    void factorsKeepAtLeastTheTarget_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSize>("factors");
        // The factor is rounded down, 2160 / 256 = 8.4 to 8, which leaves 270 rows; 9 would leave
        // 240, fewer than the target.
        QTest::newRow("screenshot") << QSize(3840, 2160) << QSize(256, 256) << QSize(15, 8);
        QTest::newRow("smaller than the target") << QSize(100, 50) << QSize(256, 240) << QSize(1, 1);
        QTest::newRow("one side smaller") << QSize(5000, 100) << QSize(256, 240) << QSize(19, 1);
        // A side of 0 counts like 1 here: the factor is the whole source side, not a division by
        // zero.
        QTest::newRow("empty target") << QSize(100, 100) << QSize(0, 0) << QSize(100, 100);
    }
    void factorsKeepAtLeastTheTarget()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, pixels);
        QFETCH(QSize, factors);
        QCOMPARE(kv::BoxReducer::factorsFor(source, pixels), factors);
    }
};

QTEST_APPLESS_MAIN(BoxReducerTest)
#include "tst_boxreducer.moc"
