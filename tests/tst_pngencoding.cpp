/*
 * Encodes generated pictures with kv::PngEncoder and reads the bytes back through Qt, libpng and
 * the program's own reader, comparing pixels in ARGB32. The IDAT data is also joined and inflated
 * with plain zlib, which shows whether separately made bands form one proper stream. The encoder
 * is reached directly, through PngEncoding and through ImagePicture, and the three must give
 * identical bytes. Further tests bound the file size against Qt's writer and follow a failure to
 * whoever asks for the bytes.
 */
#include "base/Failure.h"
#include "picture/ImagePicture.h"
#include "picture/PngEncoder.h"
#include "picture/PngEncoding.h"
#include "picture/PictureFile.h"
#include "picture/PictureLimits.h"
#include "picture/PngPicture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QtTest>

#include <png.h>
#include <zlib.h>

// The PNG bytes written for pasted, dropped and captured pictures: the same pixels back,
// whatever the picture's format, and files no larger than a fair margin over zlib's own.

namespace {

// Drawn in ARGB32 and converted last, so whatever the target format loses is already lost in the
// picture handed to the encoder. The seed depends on the size alone, which keeps the pixels the
// same between runs.
QImage pattern(const QSize &size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(size.width() * 7919 + size.height());
    // The red ramp divides by the width less one, and qMax keeps that from being zero for a
    // picture one pixel wide. At width 97 the last column gets 96 * 255 / 96 = 255.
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
    // The painter has to let go of the image before setPixel writes to it directly.
    painter.end();
    QRandomGenerator random(3);
    // Noise covers the lower right quarter, over whatever was drawn there, so one frame holds both
    // rows that pack well and rows that hardly do.
    for (int y = size.height() / 2; y < size.height(); ++y)
        for (int x = size.width() / 2; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(100 + int(random.bounded(30)), 140, 60 + int(random.bounded(20))));
    return image;
}

// Bytes Qt cannot read leave a null image, which no expected picture equals, so a failed load
// shows up in the comparison.
QImage decoded(const QByteArray &png)
{
    QImage image;
    image.loadFromData(png, "png");
    return image.convertToFormat(QImage::Format_ARGB32);
}

// libpng's own reading, without Qt between: any fault in the stream or its checksum fails it.
QImage libpngDecoded(const QByteArray &png)
{
    png_image image{};
    // The simplified libpng API requires the version to be set and the rest zeroed before the
    // first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.constData(), std::size_t(png.size())))
        return {};
    // Set after the header is read, because that call fills in the file's own format. BGRA is how
    // ARGB32 lies in memory on a little-endian machine.
    image.format = PNG_FORMAT_BGRA;
    QImage out(int(image.width), int(image.height), QImage::Format_ARGB32);
    // The stride is Qt's, so any row padding is respected. libpng releases its state itself on
    // success and on failure, so neither return needs a clean-up.
    if (!png_image_finish_read(&image, nullptr, out.bits(), int(out.bytesPerLine()), nullptr))
        return {};
    return out;
}

QImage ourDecoded(const QByteArray &png)
{
    QTemporaryFile file;
    // The reader opens the file by name, so the bytes must have left QTemporaryFile's buffer
    // first. The file lasts until this function returns, after the decoding.
    if (!file.open() || file.write(png) != png.size() || !file.flush())
        return {};
    return kv::PngPicture::decodeWhole(kv::PictureFile::open(file.fileName(), kv::PictureLimits::maxFileBytes))
        .convertToFormat(QImage::Format_ARGB32);
}

// The IDAT chunks hold one zlib stream, with nothing after its end and the right checksum.
bool oneZlibStream(const QByteArray &png)
{
    QByteArray stream;
    // Starts behind the 8-byte signature. A chunk is its data plus 12 bytes for length, type and
    // checksum, so the condition makes sure that length and type can be read.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "IDAT")
            stream += png.mid(at + 8, length);
        at += length + 12;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    // The inflated bytes are not looked at, so one 64 KiB buffer is overwritten until the stream
    // ends.
    QByteArray out(1 << 16, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(stream.data());
    z.avail_in = uInt(stream.size());
    int status = Z_OK;
    // A stream cut short cannot loop for ever: once no progress is possible, inflate returns
    // Z_BUF_ERROR, which ends the loop.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        status = inflate(&z, Z_NO_FLUSH);
    }
    inflateEnd(&z);
    // zlib reports the end only after the Adler-32 has matched. Input left over would mean that
    // something follows the stream, such as a second one from another band.
    return status == Z_STREAM_END && z.avail_in == 0;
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
        // Three pixels take 9 bytes, but QImage pads the row to 12, so padding written as pixels
        // would show here.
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
        // Taken from the picture in its own format, so colours rounded by a palette or by
        // premultiplying are expected as rounded.
        const QImage expected = image.convertToFormat(QImage::Format_ARGB32);
        const QByteArray direct = kv::PngEncoder::encode(image);
        QCOMPARE(decoded(direct), expected);

        const kv::PngEncoding background(image);
        // Compares the bytes, not just the pixels, so the encoding has to give the same result
        // each time it runs.
        QCOMPARE(background.bytes(), direct);
        // Asked after bytes(), since before that the encoding may still be going on.
        QVERIFY(background.isFinished());

        kv::ImagePicture picture(image);
        picture.encodeInBackground();
        QCOMPARE(picture.png(), direct);
    }

    // However the rows are cut into bands, the pieces make one stream that libpng, zlib and
    // the program's own reader all take, with the same pixels.
    void bandsMakeOneStream_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("level");
        const QImage desktop = screenLike({640, 400});
        QTest::newRow("desktop, one band per core") << desktop << 0 << kv::PngEncoder::defaultLevel;
        QTest::newRow("desktop, 7 bands") << desktop << 7 << kv::PngEncoder::defaultLevel;
        QTest::newRow("desktop, a row per band") << desktop << 400 << 1;
        // Five rows for nine bands: there are not enough rows to give each band one.
        QTest::newRow("desktop, more bands than rows") << desktop.copy(0, 0, 640, 5) << 9 << 1;
        QTest::newRow("noise in stored blocks, 4 bands") << pattern({300, 200}, QImage::Format_RGB32) << 4 << 1;
        QTest::newRow("alpha, 5 bands at level 12") << pattern({120, 90}, QImage::Format_ARGB32) << 5 << 12;
        QTest::newRow("premultiplied, 3 bands") << pattern({50, 70}, QImage::Format_ARGB32_Premultiplied) << 3 << 6;
        QTest::newRow("palette, 4 bands") << desktop.convertToFormat(QImage::Format_Indexed8) << 4 << 1;
        QTest::newRow("one bit, 3 bands") << desktop.convertToFormat(QImage::Format_Mono) << 3 << 1;
        // The pattern starts from 8-bit values, so widening to 16 bits and narrowing back to
        // ARGB32 for the comparison loses nothing.
        QTest::newRow("16 bits a channel, 2 bands") << pattern({64, 64}, QImage::Format_RGBA64) << 2 << 1;
        QTest::newRow("16-bit grey, 2 bands") << pattern({64, 64}, QImage::Format_Grayscale16) << 2 << 1;
        QTest::newRow("flat, 6 bands") << QImage(QSize(128, 96), QImage::Format_RGB32) << 6 << 1;
    }

    void bandsMakeOneStream()
    {
        QFETCH(QImage, image);
        QFETCH(int, bands);
        QFETCH(int, level);
        if (image.format() == QImage::Format_RGB32 && image.pixel(0, 0) == 0)
            image.fill(QColor(12, 34, 56));
        const QImage expected = image.convertToFormat(QImage::Format_ARGB32);
        const QByteArray png = kv::PngEncoder::encode(image, level, bands);
        // Checked apart from the pixels, because an image reader may have what it needs and
        // overlook bytes after the stream's end.
        QVERIFY(oneZlibStream(png));
        QCOMPARE(libpngDecoded(png), expected);
        QCOMPARE(ourDecoded(png), expected);
        QCOMPARE(decoded(png), expected);
    }

    // A 4K game-like frame on every core and on two: the largest pictures a tester pastes.
    void fourKFrame_data()
    {
        QTest::addColumn<int>("bands");
        QTest::newRow("one band per core") << 0;
        QTest::newRow("two bands") << 2;
    }

    void fourKFrame()
    {
        QFETCH(int, bands);
        // The frame alone takes 3840 * 2160 * 4 bytes, about 33 MB, so this runs longer than the
        // small patterns.
        QImage frame = screenLike({3840, 2160});
        const QByteArray png = kv::PngEncoder::encode(frame, kv::PngEncoder::defaultLevel, bands);
        QVERIFY(oneZlibStream(png));
        QCOMPARE(libpngDecoded(png), frame.convertToFormat(QImage::Format_ARGB32));
    }

    void sizeWithinZlibLevel6()
    {
        const QImage frame = screenLike({1920, 1080});
        const qsizetype ours = kv::PngEncoder::encode(frame).size();
        const qsizetype zlib = zlibLevel6(frame).size();
        // Up to a tenth larger is accepted: against 1000 bytes from zlib, 1100 pass and 1101 fail.
        // Multiplying before dividing keeps the integer rounding below one byte.
        QVERIFY2(ours <= zlib * 11 / 10, qPrintable(QStringLiteral("%1 bytes against %2").arg(ours).arg(zlib)));
    }

    // A failure on the encoding thread reaches whoever asks for the bytes, with its message.
    void failureReachesTheCaller()
    {
        QVERIFY_THROWS_EXCEPTION(kv::Failure, kv::PngEncoder::encode(QImage()));
        // Starting with an empty picture must not throw here, as the failure is to wait for
        // bytes(). The braces keep the line from being read as a function declaration.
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

// A GUI application is needed because screenLike draws text, and Qt's fonts do not work without
// one.
QTEST_MAIN(TestPngEncoding)
#include "tst_pngencoding.moc"
