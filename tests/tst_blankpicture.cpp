/*
 * Checks BlankPicture::isBlank on pictures made in memory. The helpers take an image by value and
 * return the changed copy, so calls can be nested and the shared black and grey grounds stay as
 * they were. pictures_data() pairs each picture with the expected answer and pictures() compares
 * the two; gameFrames() does without a table of answers, since a frame with a scene must not count
 * as blank at either size. Together the rows fix the rule: pixels of another colour are forgiven
 * only if they all fit one square of `pointerPatch` a side, and only on a picture large enough.
 */
#include "picture/BlankPicture.h"

#include <QPainter>
#include <QtTest>

// A captured picture that shows nothing: one colour everywhere, or everywhere but where the
// pointer lay, in whatever format the desktop handed it over.

namespace {

// Most limits below are computed from this side, but a few rows mix it with fixed coordinates:
// column 200 must lie between 160 and 160 + patch - 1, and 200 - patch must not be negative. So
// the rows hold for sides from 41 to 200.
constexpr int patch = kv::BlankPicture::pointerPatch;

// A new QImage holds whatever was in memory, so the fill is what makes the picture one colour.
QImage filled(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// Other pixels over `area` of the picture, in any format.
QImage with(QImage image, const QRect &area, QColor colour = Qt::white)
{
    // QRect's bottom() and right() are the last row and column inside it, hence `<=`: {400, 100,
    // 4, 4} covers columns 400 to 403. setPixelColor converts the colour to the picture's format
    // but does not take indexed or one-bit pictures, so those rows set their pixels by index.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            image.setPixelColor(x, y, colour);
    return image;
}

// Two or three single pixels are enough to set how far the differing area reaches, without filling
// it.
QImage withPixels(QImage image, const QList<QPoint> &points, QColor colour = Qt::white)
{
    for (const QPoint &point : points)
        image.setPixelColor(point, colour);
    return image;
}

// A pointer as desktops draw it: a white arrow with a black outline, its tip at `tip`.
QImage withPointer(QImage image, QPoint tip)
{
    QPainter painter(&image);
    // The corners span 12 px across and 21 px down from the tip. On black the outline melts into
    // the ground and only the white inside differs; on grey both colours do. What falls outside
    // the picture is cut off by the painter.
    const QPolygon arrow({tip, tip + QPoint(0, 18), tip + QPoint(4, 14), tip + QPoint(8, 21), tip + QPoint(10, 20),
                          tip + QPoint(7, 13), tip + QPoint(12, 13)});
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawPolygon(arrow);
    return image;
}

} // namespace

class TestBlankPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pictures_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<bool>("blank");

        const QSize screen(640, 360);
        const QImage black = filled(screen, Qt::black);
        const QImage grey = filled(screen, QColor(40, 40, 40));

        QTest::newRow("black") << black << true;
        QTest::newRow("one grey") << grey << true;
        QTest::newRow("1×1") << filled({1, 1}, Qt::red) << true;
        QTest::newRow("one row") << filled({3840, 1}, Qt::blue) << true;
        // A picture without any pixels counts as blank too.
        QTest::newRow("null") << QImage() << true;
        QTest::newRow("transparent") << filled({8, 8}, Qt::transparent, QImage::Format_ARGB32) << true;

        QTest::newRow("black with the pointer") << withPointer(black, {300, 170}) << true;
        QTest::newRow("grey with the pointer at the first pixel") << withPointer(grey, {0, 0}) << true;
        // From (632, 352) only 8 columns and 8 rows are left in a 640×360 picture, so most of the
        // arrow is cut off.
        QTest::newRow("the pointer cut by the last corner") << withPointer(black, {632, 352}) << true;
        QTest::newRow("the pointer's tip in the corner") << withPixels(black, {{0, 0}}) << true;
        QTest::newRow("the pointer's tip in the last corner") << withPixels(black, {{639, 359}}) << true;
        QTest::newRow("a patch of the largest pointer") << with(black, {400, 100, patch, patch}) << true;
        // The first other pixel in reading order is the patch's top right one.
        QTest::newRow("a patch reaching left of its first pixel")
            << withPixels(black, {{200, 50}, {200 - patch + 1, 50 + patch - 1}}) << true;

        // Row 50 is met first, at column 200, and row 60 then reaches both left and right of it.
        // Columns 160 to 160 + patch - 1 are exactly `patch` wide, so the whole span has to be
        // measured, not the distance from the first pixel.
        QTest::newRow("a patch reaching both sides of its first pixel")
            << withPixels(black, {{200, 50}, {160, 60}, {160 + patch - 1, 60}}) << true;
        QTest::newRow("a patch one too wide") << with(black, {400, 100, patch + 1, 4}) << false;
        QTest::newRow("one too wide on both sides of its first pixel")
            << withPixels(black, {{200, 50}, {160, 60}, {160 + patch, 60}}) << false;
        QTest::newRow("a patch one too high") << with(black, {400, 100, 4, patch + 1}) << false;
        // Columns 200 - patch to 200 are patch + 1 wide, one more than allowed.
        QTest::newRow("reaching one too far left")
            << withPixels(black, {{200, 50}, {200 - patch, 50 + 10}}) << false;
        QTest::newRow("two pointers") << withPointer(withPointer(black, {100, 100}), {400, 100}) << false;
        QTest::newRow("pixels in opposite corners") << withPixels(black, {{0, 0}, {639, 359}}) << false;
        QTest::newRow("the pointer and a pixel below it") << withPixels(withPointer(black, {10, 10}), {{12, 200}})
                                                          << false;
        QTest::newRow("the pointer and a pixel beside it") << withPixels(withPointer(black, {10, 10}), {{500, 12}})
                                                           << false;
        QTest::newRow("a line down the left edge") << with(black, {0, 0, 1, 360}) << false;
        QTest::newRow("a line along the bottom") << with(black, {0, 359, 640, 1}) << false;
        // The two pixels lie in neighbouring rows but 639 columns apart, and the later one is the
        // very last of the picture, so a scan that stops early would call this blank.
        QTest::newRow("the last pixel of the last row") << withPixels(black, {{639, 359}, {0, 358}}) << false;
        // One step of blue is a difference: colours are compared exactly, with no tolerance.
        QTest::newRow("a colour one step off") << withPixels(grey, {{0, 0}, {639, 0}}, QColor(40, 40, 41)) << false;
        // On a picture a pointer would cover much of, every other pixel shows something.
        QTest::newRow("one dark blue pixel in the corner of a small picture")
            << withPixels(filled({64, 48}, Qt::black), {{63, 47}}, QColor(0, 0, 1)) << false;
        // The same lone pixel is forgiven on the 640×360 picture; a width one short of twice the
        // patch is already too small for that.
        QTest::newRow("one other pixel in a small picture")
            << withPixels(filled({2 * patch - 1, 400}, Qt::black), {{50, 50}}) << false;

        // The padding byte of a picture without alpha is not part of its colour.
        QImage padded = black;
        // In RGB32 the top byte of each pixel is unused, so both values are still black. The two
        // pixels are 590 columns apart, so they cannot pass as a pointer.
        reinterpret_cast<quint32 *>(padded.scanLine(200))[10] = 0x00000000u;
        reinterpret_cast<quint32 *>(padded.scanLine(300))[600] = 0x7f000000u;
        QTest::newRow("padding bytes that differ") << padded << true;
        QImage paddedX = filled(screen, Qt::black, QImage::Format_RGBX8888);
        // In RGBX each pixel takes four bytes and the fourth is padding: 4 * 320 + 3 is that of
        // pixel 320.
        paddedX.scanLine(100)[4 * 320 + 3] = 0;
        paddedX.scanLine(10)[4 * 20 + 3] = 0;
        QTest::newRow("padding bytes of RGBX that differ") << paddedX << true;
        QImage alpha = filled(screen, Qt::black, QImage::Format_ARGB32);
        // Here the fourth byte is real alpha, so two half-transparent blacks far apart do make a
        // difference.
        alpha.setPixelColor(10, 10, QColor(0, 0, 0, 128));
        alpha.setPixelColor(600, 300, QColor(0, 0, 0, 128));
        QTest::newRow("alpha that differs") << alpha << false;

        QTest::newRow("premultiplied with the pointer")
            << withPointer(filled(screen, Qt::black, QImage::Format_ARGB32_Premultiplied), {50, 300}) << true;
        QTest::newRow("RGBA with two pointers")
            << withPointer(withPointer(filled(screen, Qt::black, QImage::Format_RGBA8888), {50, 50}), {500, 300})
            << false;
        QTest::newRow("16-bit with the pointer") << withPointer(filled(screen, Qt::black, QImage::Format_RGB16), {9, 9})
                                                 << true;
        QTest::newRow("24-bit, a line") << with(filled(screen, Qt::gray, QImage::Format_RGB888), {0, 100, 640, 2})
                                        << false;
        QTest::newRow("grey scale") << filled(screen, Qt::darkGray, QImage::Format_Grayscale8) << true;
        QTest::newRow("grey scale, a line") << with(filled(screen, Qt::black, QImage::Format_Grayscale8),
                                                    {300, 0, 2, 360}) << false;
        QImage indexed(screen, QImage::Format_Indexed8);
        // Entries 0 and 1 are both black. The next row sets index 1 at (0, 0), (7, 7) and on to
        // (357, 357), far wider than a pointer, so comparing indices instead of colours would give
        // the wrong answer.
        indexed.setColorTable({qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(255, 255, 255)});
        indexed.fill(0);
        QTest::newRow("indexed, two entries of one colour") << [&] {
            QImage image = indexed;
            for (int y = 0; y < 360; y += 7)
                image.setPixel(y, y, 1);
            return image;
        }() << true;
        QTest::newRow("indexed, a line") << [&] {
            QImage image = indexed;
            for (int x = 0; x < 640; ++x)
                image.setPixel(x, 200, 2);
            return image;
        }() << false;
        QImage mono(screen, QImage::Format_Mono);
        mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        mono.fill(1);
        QTest::newRow("one bit a pixel") << mono << true;
    }

    void pictures()
    {
        QFETCH(QImage, picture);
        QFETCH(bool, blank);
        QCOMPARE(kv::BlankPicture::isBlank(picture), blank);
    }

    // A frame of the game: told apart at once, whatever its size.
    void gameFrames_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("4K") << QSize(3840, 2160);
        QTest::newRow("small window") << QSize(200, 150);
    }

    void gameFrames()
    {
        QFETCH(QSize, size);
        QImage frame(size, QImage::Format_RGB32);
        QPainter painter(&frame);
        QLinearGradient sky(0, 0, 0, size.height());
        sky.setColorAt(0, QColor(20, 20, 60));
        sky.setColorAt(1, QColor(200, 120, 40));
        painter.fillRect(frame.rect(), sky);
        // The painter has to let go of the frame before the frame is examined.
        painter.end();
        QVERIFY(!kv::BlankPicture::isBlank(frame));
        // A scene that is almost one colour but not quite: a dark level, one lamp far off.
        QImage dark = filled(size, QColor(5, 5, 8));
        // Two yellow spots, in opposite corners: at 200×150 they span columns 5 to 189. Either one
        // alone would fit under a pointer, so the scan must not stop at the first.
        QVERIFY(!kv::BlankPicture::isBlank(with(with(dark, {size.width() - 20, size.height() - 20, 10, 10}, Qt::yellow),
                                                {5, 5, 3, 3}, Qt::yellow)));
    }
};

QTEST_MAIN(TestBlankPicture)
#include "tst_blankpicture.moc"
