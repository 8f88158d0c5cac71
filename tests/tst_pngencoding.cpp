/*
 * Feeds generated images to the PNG encoder and reads the result back through Qt's own PNG reader.
 * The same image goes in by a direct call, through a background encoding and through a picture
 * that encodes in the background, and all three must give identical bytes. Sizes are measured
 * against Qt's writer on a large synthetic frame, and an empty image shows how an error travels.
 */
#include "base/Failure.h"
#include "picture/ImagePicture.h"
#include "picture/PngEncoder.h"
#include "picture/PngEncoding.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

// The PNG bytes written for pasted, dropped and captured pictures: the same pixels back,
// whatever the picture's format, and files no larger than a fair margin over zlib's own.

namespace {

// The generator is seeded from the size, so a given size yields the same picture on every run. Red
// climbs across the row, for a width of 3 as 0, 127, 255, and qMax keeps a width of 1 from
// dividing by zero. Alpha stays between 40 and 255, clear of full transparency, where
// premultiplying would wipe out the colour.
QImage pattern(const QSize &size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(size.width() * 7919 + size.height());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(x * 255 / qMax(1, size.width() - 1), y % 256,
                                       int(random.bounded(256)), 40 + (x + y) % 216));
    return image.convertToFormat(format);
}

// A desktop-like frame: flat areas, gradients, text and a noisy photo-like corner.
QImage screenLike(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(30, 70, 150));
    sky.setColorAt(1, QColor(200, 210, 230));
    painter.fillRect(image.rect(), sky);
    painter.fillRect(40, 40, size.width() / 2, size.height() / 2, QColor(240, 240, 240));
    painter.setPen(Qt::black);
    for (int line = 0; line < 20; ++line)
        painter.drawText(50, 60 + line * 16, QStringLiteral("HP 100  Ammo 35/120  Score %1").arg(line * 1234));
    painter.end();
    QRandomGenerator random(3);
    for (int y = size.height() / 2; y < size.height(); ++y)
        for (int x = size.width() / 2; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(100 + int(random.bounded(30)), 140, 60 + int(random.bounded(20))));
    return image;
}

QImage decoded(const QByteArray &png)
{
    QImage image;
    // Bytes that cannot be read leave the image null, which then fails the comparison with the
    // expected picture.
    image.loadFromData(png, "png");
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray zlibLevel6(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt leaves libpng at its default, zlib level 6.
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

} // namespace

class TestPngEncoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void samePixelsBack_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::newRow("screen RGB32") << pattern({97, 61}, QImage::Format_RGB32);
        QTest::newRow("alpha ARGB32") << pattern({64, 33}, QImage::Format_ARGB32);
        QTest::newRow("premultiplied alpha") << pattern({40, 40}, QImage::Format_ARGB32_Premultiplied);
        // A row has 9 bytes of pixels, but QImage pads it to 12, and the padding must not end up
        // among the encoded pixels.
        QTest::newRow("RGB888, odd row length") << pattern({3, 5}, QImage::Format_RGB888);
        QTest::newRow("grey") << pattern({31, 17}, QImage::Format_Grayscale8);
        QTest::newRow("palette") << pattern({20, 20}, QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8);
        QTest::newRow("one pixel") << pattern({1, 1}, QImage::Format_RGB32);
        QTest::newRow("one row") << pattern({500, 1}, QImage::Format_RGB32);
        QTest::newRow("one column") << pattern({1, 300}, QImage::Format_ARGB32);
        QTest::newRow("flat") << QImage(QSize(128, 96), QImage::Format_RGB32);
        QTest::newRow("desktop") << screenLike({640, 400});
    }

    // Every filter the encoder picks from is undone by the reader to the same bytes; the
    // background encoding gives what the direct one gives.
    void samePixelsBack()
    {
        QFETCH(QImage, image);
        if (image.format() == QImage::Format_RGB32 && image.pixel(0, 0) == 0)
            image.fill(QColor(12, 34, 56));
        // Taken after the row's own conversion, so colours lost to the palette, grey or
        // premultiplying are already missing here and do not count against the encoder.
        const QImage expected = image.convertToFormat(QImage::Format_ARGB32);
        const QByteArray direct = kv::PngEncoder::encode(image);
        QCOMPARE(decoded(direct), expected);

        const kv::PngEncoding background(image);
        QCOMPARE(background.bytes(), direct);
        // Asked only after bytes() has returned, so the check does not depend on the timing of the
        // encoding.
        QVERIFY(background.isFinished());

        kv::ImagePicture picture(image);
        picture.encodeInBackground();
        QCOMPARE(picture.png(), direct);
    }

    void sizeWithinZlibLevel6()
    {
        const QImage frame = screenLike({1920, 1080});
        const qsizetype ours = kv::PngEncoder::encode(frame).size();
        const qsizetype zlib = zlibLevel6(frame).size();
        // Multiplying before dividing keeps the ten per cent margin in integer arithmetic: 1001
        // bytes allow 1101.
        QVERIFY2(ours <= zlib * 11 / 10, qPrintable(QStringLiteral("%1 bytes against %2").arg(ours).arg(zlib)));
    }

    // A failure on the encoding thread reaches whoever asks for the bytes, with its message.
    void failureReachesTheCaller()
    {
        QVERIFY_THROWS_EXCEPTION(kv::Failure, kv::PngEncoder::encode(QImage()));
        // Braces are needed, since parentheses around QImage() would declare a function. The
        // object is built outside the try, so the failure has to come from bytes() and not from
        // the constructor.
        const kv::PngEncoding background{QImage()};
        try {
            background.bytes();
            QFAIL("no failure");
        } catch (const kv::Failure &failure) {
            QCOMPARE(failure.message(),
                     QStringLiteral("Cannot write the picture as PNG. The picture is empty."));
        }
    }
};

// Drawing text in screenLike() needs a GUI application object, which this macro creates.
QTEST_MAIN(TestPngEncoding)
#include "tst_pngencoding.moc"
