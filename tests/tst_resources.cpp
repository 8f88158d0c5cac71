/*
 * Checks that two pictures built into the program, an icon and a bitmap strip, are present and
 * keep their exact format. Each test reads its resource twice: first as raw bytes, where header
 * fields are compared at known offsets, then through Qt's image reader, where the decoded pixels
 * are examined. The resources must be registered before either test opens them, so that happens
 * once in the set-up slot. A missing resource turns up as an empty byte array and fails the size
 * check.
 */
#include "widgets/SpeedButton.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QSet>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray resourceBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No bounds check here: the fixed header offsets are covered by the size checks that the tests
// make first. The offset need not be aligned.
quint16 word(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 dword(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// QRect's right and bottom are inclusive, so {16, 0, 16, 16} visits x from 16 to 31. Alpha is
// forced to full so that the members compare equal to qRgb values.
QSet<QRgb> coloursIn(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(image.pixel(x, y) | 0xff000000u);
    return colours;
}

} // namespace

class ResourcesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The button's glyph loader pulls the library's resources into this program.
        kv::SpeedButton::glyphImages();
    }

    // One 32 x 32 image in 16 colours with a transparency mask, readable as an icon.
    void applicationIcon()
    {
        const QString path = QStringLiteral(":/kvetchpad/MAINICON.ico");
        const QByteArray bytes = resourceBytes(path);
        // A 6-byte directory header and one 16-byte entry, then a 40-byte bitmap header.
        QVERIFY(bytes.size() > 22 + 40);
        QCOMPARE(word(bytes, 2), quint16(1));                       // an icon, not a cursor
        QCOMPARE(word(bytes, 4), quint16(1));                       // one image
        QCOMPARE(quint8(bytes[6]), quint8(32));
        QCOMPARE(quint8(bytes[7]), quint8(32));
        QCOMPARE(quint8(bytes[8]), quint8(16));                     // palette entries
        QCOMPARE(word(bytes, 6 + 6), quint16(4));                   // bits per pixel
        const int image = int(dword(bytes, 6 + 12));
        QCOMPARE(word(bytes, image + 14), quint16(4));
        QCOMPARE(int(dword(bytes, image + 8)), 64);                 // colours and mask
        // Header 40, palette 64, pixels 32 rows of 16 bytes, mask 32 rows of 4 bytes: 744 in all.
        QCOMPARE(int(dword(bytes, 6 + 8)), 40 + 16 * 4 + 32 * 16 + 32 * 4);

        QImageReader reader(path, "ico");
        const QImage picture = reader.read();
        QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(picture.size(), QSize(32, 32));
        int clear = 0;
        int opaque = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const int alpha = qAlpha(picture.pixel(x, y));
                QVERIFY(alpha == 0 || alpha == 255);
                (alpha == 0 ? clear : opaque) += 1;
            }
        }
        QVERIFY(clear > 0 && opaque > 0);

        const QIcon icon(path);
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
    }

    // Two 16 x 16 images in a 16-colour bitmap: a coloured disc, then its grey-and-white outline.
    void helpGlyph()
    {
        const QString path = QStringLiteral(":/kvetchpad/help-glyph.bmp");
        const QByteArray bytes = resourceBytes(path);
        QVERIFY(bytes.size() > 14 + 40);
        QVERIFY(bytes.startsWith("BM"));
        QCOMPARE(int(dword(bytes, 14 + 4)), 32);
        QCOMPARE(int(dword(bytes, 14 + 8)), 16);
        QCOMPARE(word(bytes, 14 + 14), quint16(4));
        QCOMPARE(dword(bytes, 14 + 16), quint32(0));                // uncompressed
        // Zero stands for the full palette of this depth, 16 entries at 4 bits.
        QVERIFY(dword(bytes, 14 + 32) == 0 || dword(bytes, 14 + 32) == 16);

        QImageReader reader(path, "bmp");
        const QImage glyph = reader.read();
        QVERIFY2(!glyph.isNull(), qPrintable(reader.errorString()));
        const QRgb olive = qRgb(128, 128, 0);
        QCOMPARE(glyph.pixel(0, 15) | 0xff000000u, olive);

        const QSet<QRgb> normal = coloursIn(glyph, {0, 0, 16, 16});
        for (QRgb colour : {olive, qRgb(255, 255, 0), qRgb(255, 255, 255), qRgb(255, 0, 0),
                            qRgb(128, 128, 128)})
            QVERIFY(normal.contains(colour));
        const QSet<QRgb> disabled = coloursIn(glyph, {16, 0, 16, 16});
        // Equality, not containment: one stray colour in the right half fails.
        QCOMPARE(disabled, QSet<QRgb>({olive, qRgb(255, 255, 255), qRgb(128, 128, 128)}));
    }
};

QTEST_MAIN(ResourcesTest)
#include "tst_resources.moc"
