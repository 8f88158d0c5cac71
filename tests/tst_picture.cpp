/*
 * Builds small picture files in a temporary folder, loads them through kv::Picture::load, and
 * checks what comes back: the size, the drawn pixels, the scale of the decoded copy, or the exact
 * failure message. Nearly all tests are table-driven, so one slot fills rows with a file name, its
 * bytes and the expected result, and the matching slot writes the file, loads it and compares.
 * Drawing checks go through one helper that paints onto a canvas filled beforehand, so uncovered
 * and translucent areas have a known colour. The last tests go beyond a single load: they draw
 * larger than the first decoded copy, and alter or replace the file between load and drawing.
 */
#include "base/Failure.h"
#include "picture/JpegDecoder.h"
#include "picture/JpegPicture.h"
#include "picture/Picture.h"
#include "picture/PngPicture.h"

#include "PictureFixtures.h"
#include "SystemText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace fixtures;

namespace {

// Opens the messages for a malformed PNG structure. The comparison is exact, so the two line
// breaks count. Truncated files and damaged compressed data are reported without this prefix.
const QString pngPrefix = QStringLiteral("Portable Graphics Network format handler error\r\n\r\n");

// Returns an empty string when the load succeeds, so a file that loads against expectation shows
// up as a mismatch with the expected message. Only kv::Failure is caught; another exception leaves
// the helper.
QString failureOf(const QString &path)
{
    try {
        kv::Picture::load(path);
    } catch (const kv::Failure &failure) {
        return failure.message();
    }
    return QString();
}

// The canvas is filled before painting, so pixels the picture leaves alone keep the background and
// translucent ones blend with it. The default area of 256 x 240 is the one for which the scale
// tests expect the copy made at load to suffice.
QImage drawn(const kv::Picture &picture, QSize area = QSize(256, 240), QColor background = Qt::white)
{
    QImage canvas(area, QImage::Format_ARGB32);
    canvas.fill(background);
    QPainter painter(&canvas);
    picture.draw(painter, QRect(QPoint(0, 0), area));
    return canvas;
}

// Each channel is judged by itself and the limit is inclusive: with a tolerance of 40, a red of
// 215 still passes for 255 and 214 does not. Alpha is not compared.
bool near(QColor actual, QColor expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

QString describe(QColor c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

QImage uniform(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QColor over(QColor colour, QColor background)
{
    const double a = colour.alphaF();
    return QColor(int(colour.red() * a + background.red() * (1 - a) + 0.5),
                  int(colour.green() * a + background.green() * (1 - a) + 0.5),
                  int(colour.blue() * a + background.blue() * (1 - a) + 0.5));
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row.
// QFETCH finds a column by its name and type, so a renamed column must change in both slots, and
// the values streamed into a row must follow the order of the addColumn calls.
class PictureTest : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run and is deleted with the test object. Files stay in it from
    // row to row, so a name that must not exist in one test must not be written by an earlier one.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The loaded picture, or null with the failure's message in `error`.
    static std::shared_ptr<kv::Picture> loadReporting(const QString &file, QString &error)
    {
        try {
            return kv::Picture::load(file);
        } catch (const kv::Failure &failure) {
            error = failure.message();
            return nullptr;
        }
    }

    // Truncating matters when a name is used again, as own.ico is: a shorter file would otherwise
    // keep the tail of the longer one. The file is closed on return, so the bytes are there for
    // the load that follows. A failed open is recorded and ends this helper, not the calling test.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path(name)));
        file.write(bytes);
    }

private Q_SLOTS:
    // If this check fails, Qt Test runs none of the test slots, so they can take the folder for
    // granted.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Covers seven extensions in lower and upper case, then names and contents that depart from
    // the plain case. An invalid size in a row means that the exact size is not laid down.
    void loadsEveryExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("size");

        const QImage picture = redBlue(40, 30);
        const QByteArray png = qtFile(picture, "PNG");
        const QByteArray jpeg = jpegFile(picture);
        const QByteArray bmp = qtFile(picture, "BMP");
        const QByteArray ico = qtFile(redBlue(16, 16), "ICO");
        const QByteArray wmf = redBlueWmf();
        const QByteArray emf = redBlueEmf();
        // The sizes are what the loader reports. The two metafiles differ by one unit each way,
        // 200 x 100 against 199 x 99, which also tells them apart in the rows below where each
        // carries the other's extension.
        const struct {
            const char *extension;
            QByteArray content;
            QSize size;
        } kinds[] = {
            {"wmf", wmf, QSize(200, 100)}, {"emf", emf, QSize(199, 99)}, {"ico", ico, QSize(16, 16)},
            {"bmp", bmp, QSize(40, 30)},   {"png", png, QSize(40, 30)},  {"jpeg", jpeg, QSize(40, 30)},
            {"jpg", jpeg, QSize(40, 30)},
        };
        for (const auto &kind : kinds) {
            const QString lower = QString::fromLatin1(kind.extension);
            QTest::newRow(kind.extension) << "shot." + lower << kind.content << kind.size;
            QTest::newRow(qPrintable(lower.toUpper())) << "SHOT." + lower.toUpper() << kind.content << kind.size;
        }
        QTest::addRow("mixed case") << "Shot.JpG" << jpeg << QSize(40, 30);
        // Only the part after the last dot counts: "old" must not be taken for the extension.
        QTest::addRow("dots before the extension") << "crash.old.jpg" << jpeg << QSize(40, 30);
        // For metafiles the content decides, not the name: each kind must load under the other's
        // extension and report its own size.
        QTest::addRow("enhanced metafile named wmf") << "enhanced.wmf" << emf << QSize(199, 99);
        QTest::addRow("windows metafile named emf") << "windows.emf" << wmf << QSize(200, 100);
        // Without the placeable header the file does not state its bounds, so the row gives an
        // invalid QSize() and the test asks only for a size that is not empty.
        QTest::addRow("metafile without placeable header") << "bare.wmf" << redBlueWmf(false) << QSize();
        // The end record of a Windows metafile is three 16-bit words, so dropping 6 bytes removes
        // that record and leaves the drawing records whole.
        QTest::addRow("metafile without end record") << "open.wmf" << wmf.left(wmf.size() - 6) << QSize(200, 100);
        // A photo cut short shows what arrived; the decoder only warns about it.
        QTest::addRow("jpeg cut in its image data") << "cut.jpg" << jpegFile(redBlue(400, 300)).chopped(200)
                                                    << QSize(400, 300);
    }
    void loadsEveryExtension()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, size);
        write(name, content);
        QString error;
        const std::shared_ptr<kv::Picture> picture = loadReporting(path(name), error);
        QVERIFY2(picture, qPrintable(error));
        // A default QSize is -1 x -1 and therefore invalid, which is how a row asks for the looser
        // check.
        if (size.isValid())
            QCOMPARE(picture->size(), size);
        else
            QVERIFY(!picture->size().isEmpty());
    }

    // The rows go by format, and within a format by how far the loader gets before it gives up.
    // The exists column tells an absent file from an empty one, since both have empty content.
    void failsWithMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("message");

        const QImage picture = redBlue(40, 30);
        const QByteArray png = pngFile(picture, {});
        const QByteArray jpeg = jpegFile(picture);
        const QByteArray bmp = qtFile(picture, "BMP");
        const QByteArray none;

        // A file the loader must not open does not exist: opening it would fail differently.
        QTest::addRow("gif") << "shot.gif" << none << false << "Unknown picture file extension (.gif)";
        // The message repeats the extension as it was typed, although the lookup ignores case.
        QTest::addRow("gif in capitals") << "SHOT.GIF" << none << false << "Unknown picture file extension (.GIF)";
        QTest::addRow("tif") << "shot.tif" << none << false << "Unknown picture file extension (.tif)";
        QTest::addRow("no extension") << "shot" << none << false << "Unknown picture file extension (.)";
        // The dot belongs to the folder's name, so the file counts as having no extension and
        // "v2/shot" must not appear in the message.
        QTest::addRow("folder with a dot") << "folder.v2/shot" << none << false
                                           << "Unknown picture file extension (.)";
        QTest::addRow("trailing dot") << "shot." << none << false << "Unknown picture file extension (.)";
        // A colon after the last dot ends the search for an extension: the name is refused with an
        // empty one, not loaded as a PNG.
        QTest::addRow("colon after the dot") << "shot.png:stream" << none << false
                                             << "Unknown picture file extension (.)";
        // The content is a valid PNG, so the refusal can come only from the name; the loader does
        // not fall back to looking at the bytes.
        QTest::addRow("existing file without extension") << "present" << png << true
                                                         << "Unknown picture file extension (.)";

        // The number tells the stages apart: 42 for a file with no bytes, 53 for bytes that do not
        // start like a JPEG, 51 for a file that starts properly but ends before any image.
        QTest::addRow("empty jpg") << "empty.jpg" << none << true << "JPEG error #42";
        QTest::addRow("empty jpeg") << "empty.jpeg" << none << true << "JPEG error #42";
        QTest::addRow("png named jpg") << "png.jpg" << png << true << "JPEG error #53";
        QTest::addRow("text named jpg") << "text.jpg" << QByteArray("hello, world") << true << "JPEG error #53";
        // These two bytes are the JPEG start-of-image marker with nothing after it.
        QTest::addRow("jpeg without image") << "marker.jpg" << QByteArray("\xff\xd8", 2) << true << "JPEG error #51";
        QTest::addRow("jpeg cut in its tables") << "tables.jpg" << jpeg.left(100) << true << "JPEG error #51";
        // Only the size stated in the frame header is changed; the image data is still that of 40
        // x 30. The refusal must therefore come from the stated size, before a buffer of that size
        // is filled.
        QTest::addRow("jpeg 60000 x 60000") << "huge.jpg" << withJpegFrameSize(jpeg, 60000, 60000) << true
                                           << "Picture too large (60000x60000)";

        const QString header = pngPrefix + "Invalid Portable Graphics Network image, it has an invalid file header.";
        // The space at the end is part of the expected message, because the comparison is exact.
        const QString corrupted = pngPrefix + "Can't read the PNG image, it has corrupted data. ";
        QTest::addRow("jpeg named png") << "jpeg.png" << jpeg << true << header;
        QTest::addRow("empty png") << "empty.png" << none << true << "Stream read error";
        // A PNG signature is 8 bytes long, so the file ends where the first chunk should begin.
        QTest::addRow("png signature only") << "signature.png" << png.left(8) << true << "Stream read error";
        // The closing IEND chunk takes 12 bytes. Cutting 20 also takes the last 8 bytes of the
        // chunk before it, which are its 4-byte checksum and 4 bytes of its data.
        QTest::addRow("png cut in its image data") << "cut.png" << png.left(png.size() - 20) << true
                                                   << "Stream read error";
        // The two rows that spoil a checksum pass false and edit crc; the rows that edit data pass
        // true and expect messages other than the corrupted-data one, so their damage has to be
        // found behind the checksum test.
        QTest::addRow("png with bad IDAT checksum")
            << "crc.png" << withPngChunk(png, "IDAT", false, [](PngChunk &c) { c.crc ^= 1; }) << true << corrupted;
        QTest::addRow("png with bad IHDR checksum")
            << "ihdr-crc.png" << withPngChunk(png, "IHDR", false, [](PngChunk &c) { c.crc ^= 1; }) << true
            << corrupted;
        // The two zlib header bytes, read as one big-endian number, must be a multiple of 31.
        // Adding 1 to the second breaks that: 0x789C is 31 * 996, and 0x789D leaves a remainder of
        // 1.
        QTest::addRow("png with bad zlib header")
            << "zlib-header.png" << withPngChunk(png, "IDAT", true, [](PngChunk &c) { c.data[1] = char(c.data[1] + 1); })
            << true << "data error";
        // Byte 2 is the first after the zlib header. In 0x07 the lowest bit marks the final block
        // and the next two give block type 3, which deflate reserves, so decompression stops
        // there.
        QTest::addRow("png with invalid deflate block")
            << "deflate.png" << withPngChunk(png, "IDAT", true, [](PngChunk &c) { c.data[2] = char(0x07); }) << true
            << "data error";
        // In IHDR the width and height take 4 bytes each, so byte 8 is the bit depth; PNG allows
        // 1, 2, 4, 8 and 16, not 3.
        QTest::addRow("png with impossible bit depth")
            << "depth.png" << withPngChunk(png, "IHDR", true, [](PngChunk &c) { c.data[8] = 3; }) << true
            << pngPrefix + "Invalid Portable Graphics Network image, it has an invalid header chunk.";
        QTest::addRow("png 100000 x 100000") << "huge.png" << pngWithSize(100000, 100000) << true
                                             << "Picture too large (100000x100000)";

        QTest::addRow("bmp of text") << "text.bmp" << QByteArray("this is not a bitmap at all") << true
                                     << "Bitmap image is not valid";
        // 54 bytes are the 14-byte file header and the 40-byte info header, so the size is known
        // but no pixel follows. The next row stops inside the file header and fails as a short
        // read instead.
        QTest::addRow("bmp header only") << "header.bmp" << bmp.left(54) << true << "Bitmap image is not valid";
        QTest::addRow("bmp shorter than its header") << "short.bmp" << bmp.left(10) << true << "Stream read error";
        QByteArray hugeBmp = bmp;
        // Width and height are little-endian 32-bit values at offsets 18 and 22: 14 bytes of file
        // header, then 4 bytes for the info header's own length.
        qToLittleEndian<qint32>(100000, hugeBmp.data() + 18);
        qToLittleEndian<qint32>(100000, hugeBmp.data() + 22);
        QTest::addRow("bmp 100000 x 100000") << "huge.bmp" << hugeBmp << true << "Picture too large (100000x100000)";

        const QByteArray ico = qtFile(redBlue(16, 16), "ICO");
        QTest::addRow("ico of text") << "text.ico" << QByteArray("this is not an icon") << true
                                     << "Icon image is not valid";
        // An icon file has a 6-byte header and then 16 bytes for each image. Four bytes end inside
        // the header, 12 end inside the first entry, and 22 hold a whole one-image directory whose
        // image is absent; only the last is reported as an invalid icon and not as a short read.
        QTest::addRow("ico shorter than its header") << "short.ico" << ico.left(4) << true << "Stream read error";
        QTest::addRow("ico directory cut") << "directory.ico" << ico.left(12) << true << "Stream read error";
        QTest::addRow("ico without image data") << "nodata.ico" << ico.left(22) << true << "Icon image is not valid";
        QTest::addRow("png named ico") << "png.ico" << png << true << "Icon image is not valid";

        const QByteArray emf = redBlueEmf();
        QTest::addRow("wmf of text") << "text.wmf" << QByteArray(100, 'x') << true << "Metafile is not valid";
        QTest::addRow("emf of text") << "text.emf" << QByteArray(100, 'x') << true << "Metafile is not valid";
        QTest::addRow("png named wmf") << "png.wmf" << png << true << "Metafile is not valid";
        QTest::addRow("metafile shorter than any header") << "short.wmf" << QByteArray(10, '\0') << true
                                                           << "Stream read error";
        QTest::addRow("emf cut") << "cut.emf" << emf.left(emf.size() - 30) << true << "Stream read error";
        QByteArray badRecord = emf;
        // The first 88 bytes are the metafile's header record. The next record starts with a
        // 4-byte type followed by its 4-byte length, which is overwritten here. The value is a
        // multiple of 4, as EMF lengths must be, so it can be refused only for running past the
        // end.
        qToLittleEndian<quint32>(0x7ffffff0u, badRecord.data() + 88 + 4);
        QByteArray hugeRecord = redBlueWmf();
        // The first record follows the 22-byte placeable header and the 18-byte metafile header.
        // Its length counts 16-bit words, so a reader doubles it: 0xfffffff9 * 2 wraps in 32 bits
        // to 0xfffffff2, or -14 as a signed number. The length must be refused in spite of that.
        qToLittleEndian<quint32>(0xfffffff9u, hugeRecord.data() + 22 + 18);
        QTest::addRow("wmf record longer than the file") << "record.wmf" << hugeRecord << true << "Metafile is not valid";
        QTest::addRow("emf record longer than the file") << "record.emf" << badRecord << true << "Metafile is not valid";
    }
    void failsWithMessage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, message);
        // For a row without a file, the absence is checked first; a leftover file of that name
        // would weaken the proof that the name alone caused the failure.
        if (exists)
            write(name, content);
        else
            QVERIFY(!QFile::exists(path(name)));
        QCOMPARE(failureOf(path(name)), message);
    }

    void cannotOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        const QString missing = kvtest::systemText(ENOENT, "No such file or directory");
        QTest::addRow("missing file") << "missing.png" << missing;
        QTest::addRow("missing folder") << "nowhere/missing.jpg" << missing;
        QTest::addRow("folder named like a picture") << "folder.bmp" << "Is a directory";
        // Special files are refused before anything is read: a device would be read without
        // end, a pipe would wait for a writer.
        QTest::addRow("named pipe") << "pipe.png" << "Not a regular file";
        QTest::addRow("link to a character device") << "zero.jpg" << "Not a regular file";
    }
    // The folder, the pipe and the link are set up anew for each row; from the second row on they
    // already exist and the calls change nothing.
    void cannotOpen()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QDir(m_dir.path()).mkpath("folder.bmp");
#ifdef Q_OS_WIN
        if (name == u"pipe.png" || name == u"zero.jpg")
            QSKIP("Windows has neither named pipes nor devices in a folder");
#else
        mkfifo(QFile::encodeName(path("pipe.png")).constData(), 0600);
        QFile::link(QStringLiteral("/dev/zero"), path("zero.jpg"));
#endif
        // A relative name is reported with the absolute path it stands for.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        const QString message = failureOf(name);
        // The working folder is restored before the comparison, because a failing QCOMPARE returns
        // at once and would leave later tests running in the temporary folder.
        QDir::setCurrent(previous);
        QCOMPARE(message, QStringLiteral("Cannot open file \"%1\". %2").arg(QDir(m_dir.path()).filePath(name), reason));
    }

    // Tolerance is 0 where the colours are stored exactly and 40 for JPEG, which is lossy.
    void drawFillsTarget_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("tolerance");
        // The metafile's own units across and down, for GDI (below); none for the bitmaps.
        QTest::addColumn<QSize>("units");

        QTest::addRow("png") << "fill.png" << qtFile(redBlue(64, 48), "PNG") << 0 << QSize();
        QTest::addRow("large png, reduced at load") << "large.png" << pngFile(redBlue(3000, 2000), {}) << 0 << QSize();
        QTest::addRow("jpeg") << "fill.jpg" << jpegFile(redBlue(64, 48)) << 40 << QSize();
        QTest::addRow("large jpeg, decoded at a reduced scale") << "large.jpg" << jpegFile(redBlue(4000, 3000)) << 40 << QSize();
        QTest::addRow("bmp") << "fill.bmp" << qtFile(redBlue(64, 48), "BMP") << 0 << QSize();
        QTest::addRow("wmf") << "fill.wmf" << redBlueWmf() << 0 << QSize(200, 100);
        QTest::addRow("emf") << "fill.emf" << redBlueEmf() << 0 << QSize();
    }
    void drawFillsTarget()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, tolerance);
        QFETCH(QSize, units);
        write(name, content);
        const auto picture = kv::Picture::load(path(name));
        QVERIFY(!picture->drawsUnscaled());
        // Proportions are not kept: both halves reach the area's edges whatever the shape.
        for (const QSize area : {QSize(256, 240), QSize(100, 300)}) {
            const QImage canvas = drawn(*picture, area);
            const int w = area.width(), h = area.height();
            // GDI ends a rectangle drawn without a pen one of the metafile's units short of its
            // right and bottom edges, as Windows programs draw it; libwmf reaches them.
            int right = 3, bottom = 3;
#ifdef Q_OS_WIN
            if (units.isValid()) {
                // Rounds up the number of pixels that one metafile unit covers. For a width of 256
                // and 200 units, (256 + 199) / 200 = 2, so the right probe moves from 3 to 5
                // pixels off the edge; for a height of 240 and 100 units, (240 + 99) / 100 = 3, so
                // the bottom one moves to 6.
                right += (w + units.width() - 1) / units.width();
                bottom += (h + units.height() - 1) / units.height();
            }
#else
            Q_UNUSED(units);
#endif
            // Six probes: the four corners and one on each side of the middle. The middle ones
            // stay 8 pixels off the border between the colours, at x = 120 and 136 for a width of
            // 256, where scaling or JPEG compression may mix red and blue.
            const struct {
                QPoint at;
                QColor colour;
            } probes[] = {
                {{2, 2}, Qt::red},          {{2, h - bottom}, Qt::red},          {{w / 2 - 8, h / 2}, Qt::red},
                {{w - right, 2}, Qt::blue}, {{w - right, h - bottom}, Qt::blue}, {{w / 2 + 8, h / 2}, Qt::blue},
            };
            for (const auto &probe : probes) {
                const QColor actual = canvas.pixelColor(probe.at);
                QVERIFY2(near(actual, probe.colour, tolerance),
                         qPrintable(QStringLiteral("%1x%2 at %3,%4: %5")
                                        .arg(w).arg(h).arg(probe.at.x()).arg(probe.at.y()).arg(describe(actual))));
            }
        }
    }

    void iconDrawsAtOwnSize_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("size");
        QTest::addRow("one image") << qtFile(uniform(16, 16, Qt::red), "ICO") << QSize(16, 16);
        // The expected image is neither the first nor the largest, so taking either by habit would
        // fail this row.
        QTest::addRow("system size preferred")
            << iconFile({uniform(16, 16, Qt::red), uniform(32, 32, Qt::red), uniform(48, 48, Qt::red)}) << QSize(32, 32);
        // There is no 32 x 32 image here; 24 is 8 away from it and 64 is 32 away, so the smaller
        // wins although it comes second.
        QTest::addRow("nearest to system size")
            << iconFile({uniform(64, 64, Qt::red), uniform(24, 24, Qt::red)}) << QSize(24, 24);
    }
    void iconDrawsAtOwnSize()
    {
        QFETCH(QByteArray, content);
        QFETCH(QSize, size);
        write("own.ico", content);
        const auto picture = kv::Picture::load(path("own.ico"));
        // Icons are the exception to filling the target: they keep their own size at the top left
        // corner.
        QVERIFY(picture->drawsUnscaled());
        QCOMPARE(picture->size(), size);
        const QImage canvas = drawn(*picture, QSize(256, 240), Qt::white);
        QCOMPARE(canvas.pixelColor(0, 0), QColor(Qt::red));
        // The last pixel inside must be red and the first one outside still white. For a 16 x 16
        // icon that is x = 15 against x = 16, so an error of one pixel in either direction is
        // caught.
        QCOMPARE(canvas.pixelColor(size.width() - 1, size.height() - 1), QColor(Qt::red));
        QCOMPARE(canvas.pixelColor(size.width(), size.height() - 1), QColor(Qt::white));
        QCOMPARE(canvas.pixelColor(size.width() - 1, size.height()), QColor(Qt::white));
        QCOMPARE(canvas.pixelColor(255, 239), QColor(Qt::white));
    }

    // Each row encodes one plain colour in another variant of PNG or JPEG, so a single pixel is
    // enough to judge the result. Translucent rows expect the colour blended with white, the
    // canvas's default background.
    void decodesVariants_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QColor>("expected");
        QTest::addColumn<int>("tolerance");

        const QColor orange(230, 120, 40);
        // qGray weighs the channels as (11 * red + 16 * green + 5 * blue) / 32, which makes this
        // orange 4650 / 32 = 145.
        const QColor gray = QColor(qGray(orange.rgb()), qGray(orange.rgb()), qGray(orange.rgb()));
        const QColor clear(230, 120, 40, 128);
        const QImage opaque = uniform(40, 30, orange);
        const QImage halfClear = uniform(40, 30, clear);

        QTest::addRow("png gray") << "g.png" << pngFile(opaque, {PNG_COLOR_TYPE_GRAY, 8, false}) << gray << 1;
        QTest::addRow("png gray 16 bit") << "g16.png" << pngFile(opaque, {PNG_COLOR_TYPE_GRAY, 16, false}) << gray << 1;
        QTest::addRow("png gray with alpha") << "ga.png" << pngFile(halfClear, {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false})
                                             << over(QColor(gray.red(), gray.green(), gray.blue(), 128), Qt::white) << 2;
        QTest::addRow("png rgb 16 bit") << "rgb16.png" << pngFile(opaque, {PNG_COLOR_TYPE_RGB, 16, false}) << orange << 1;
        QTest::addRow("png rgba") << "rgba.png" << pngFile(halfClear, {PNG_COLOR_TYPE_RGB_ALPHA, 8, false})
                                  << over(clear, Qt::white) << 2;
        QTest::addRow("png palette") << "p.png" << pngFile(opaque, {PNG_COLOR_TYPE_PALETTE, 8, false}) << orange << 1;
        QTest::addRow("png palette with alpha") << "pa.png" << pngFile(halfClear, {PNG_COLOR_TYPE_PALETTE, 8, false})
                                                << over(clear, Qt::white) << 2;
        QTest::addRow("png interlaced") << "i.png" << pngFile(opaque, {PNG_COLOR_TYPE_RGB, 8, true}) << orange << 1;
        QTest::addRow("large png interlaced") << "li.png" << pngFile(uniform(1200, 900, orange), {PNG_COLOR_TYPE_RGB, 8, true})
                                              << orange << 1;
        QTest::addRow("large png with alpha") << "la.png"
                                              << pngFile(uniform(1200, 900, clear), {PNG_COLOR_TYPE_RGB_ALPHA, 8, false})
                                              << over(clear, Qt::white) << 2;

        QTest::addRow("jpeg gray") << "g.jpg" << jpegFile(opaque, 95, false, JpegColour::Gray) << gray << 6;
        QTest::addRow("jpeg cmyk") << "cmyk.jpg" << jpegFile(opaque, 95, false, JpegColour::Cmyk) << orange << 8;
        QTest::addRow("jpeg progressive") << "prog.jpg" << jpegFile(opaque, 95, true) << orange << 8;
        QTest::addRow("large jpeg progressive") << "lprog.jpg" << jpegFile(uniform(3000, 2000, orange), 95, true)
                                                << orange << 8;
    }
    void decodesVariants()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QColor, expected);
        QFETCH(int, tolerance);
        // An empty byte array here means that the fixture could not encode the variant; without
        // this check it would look like a failure of the loader.
        QVERIFY(!content.isEmpty());
        write(name, content);
        QString error;
        const std::shared_ptr<kv::Picture> picture = loadReporting(path(name), error);
        QVERIFY2(picture, qPrintable(error));
        const QColor actual = drawn(*picture).pixelColor(128, 120);
        QVERIFY2(near(actual, expected, tolerance),
                 qPrintable(describe(actual) + " instead of " + describe(expected)));
    }

    // The scale is in eighths of the full size, and the scaled picture must cover the target both
    // ways. An eighth of 2048 x 1920 is exactly 256 x 240 and will do; an eighth of 2040 is 255,
    // one pixel short, so two eighths are needed. A picture smaller than the target stays at 8,
    // its full size, and is not enlarged.
    void jpegScaleCoversTarget_data()
    {
        QTest::addColumn<QSize>("full");
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<int>("eighths");
        QTest::addRow("photo into the screenshot area") << QSize(6000, 4000) << QSize(256, 240) << 1;
        QTest::addRow("exactly an eighth") << QSize(2048, 1920) << QSize(256, 240) << 1;
        QTest::addRow("an eighth falls short") << QSize(2040, 1920) << QSize(256, 240) << 2;
        QTest::addRow("full hd") << QSize(1920, 1080) << QSize(256, 240) << 2;
        QTest::addRow("height decides") << QSize(640, 480) << QSize(256, 240) << 4;
        QTest::addRow("smaller than the area") << QSize(100, 80) << QSize(256, 240) << 8;
    }
    void jpegScaleCoversTarget()
    {
        QFETCH(QSize, full);
        QFETCH(QSize, pixels);
        QFETCH(int, eighths);
        QCOMPARE(kv::JpegPicture::scaleFor(full, pixels), eighths);
    }

    // A drawing larger than the copy decoded at load gets a sharper copy, not an enlarged blur.
    void largerDrawingDecodesAgain()
    {
        write("big.jpg", jpegFile(redBlue(4000, 3000)));
        const auto jpeg = std::dynamic_pointer_cast<kv::JpegPicture>(kv::Picture::load(path("big.jpg")));
        QVERIFY(jpeg);
        // One eighth of 4000 x 3000 is 500 x 375, which covers 256 x 240, so the drawing that
        // follows must not change the scale. For 1000 x 700 that copy is too small, while two
        // eighths give 1000 x 750.
        QCOMPARE(jpeg->decodedScale(), 1);
        drawn(*jpeg, QSize(256, 240));
        QCOMPARE(jpeg->decodedScale(), 1);
        drawn(*jpeg, QSize(1000, 700));
        QCOMPARE(jpeg->decodedScale(), 2);

        write("big.png", pngFile(redBlue(3000, 2000), {}));
        const auto png = std::dynamic_pointer_cast<kv::PngPicture>(kv::Picture::load(path("big.png")));
        QVERIFY(png);
        // The reported size stays that of the file, although the pixels held in memory are far
        // fewer.
        QCOMPARE(png->size(), QSize(3000, 2000));
        QVERIFY2(png->decoded().width() < 600 && png->decoded().height() < 600,
                 qPrintable(QStringLiteral("%1x%2").arg(png->decoded().width()).arg(png->decoded().height())));
        drawn(*png, QSize(1000, 700));
        QVERIFY(png->decoded().width() >= 1000 && png->decoded().height() >= 700);
    }

    // The file is read again for a larger drawing; written to since the load, it must neither
    // crash nor hang that drawing, and the copy from the load goes on showing. A file replaced
    // under its name is not the one the picture holds open: that one still reads.
    void changedFileKeepsSmallerCopy_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sharper");
        // Six changes for each of two formats. The sharper column says whether the second reading
        // is expected to succeed and replace the smaller copy.
        for (const char *extension : {"png", "jpg"}) {
            // A JPEG cut short decodes as far as it goes, as it does at load.
            QTest::addRow("%s cut short", extension) << extension << "cut" << (extension == QByteArray("jpg"));
            QTest::addRow("%s emptied", extension) << extension << "empty" << false;
            QTest::addRow("%s overwritten with another size", extension) << extension << "other" << false;
            QTest::addRow("%s overwritten with noise", extension) << extension << "noise" << false;
            QTest::addRow("%s grown past its end", extension) << extension << "grown" << true;
            QTest::addRow("%s replaced by a pipe", extension) << extension << "pipe" << true;
        }
    }
    void changedFileKeepsSmallerCopy()
    {
        QFETCH(QString, extension);
        QFETCH(QString, change);
        QFETCH(bool, sharper);
        // The name holds both the change and the extension, so each row works on a file of its
        // own.
        const QString name = QStringLiteral("changed-%1.%2").arg(change, extension);
        const auto encoded = [&](const QImage &image) {
            return extension == QLatin1String("png") ? pngFile(image, {}) : jpegFile(image);
        };
        const QByteArray original = encoded(redBlue(1200, 800));
        write(name, original);
        const std::shared_ptr<kv::Picture> picture = kv::Picture::load(path(name));
        drawn(*picture, QSize(200, 150));
        const auto png = std::dynamic_pointer_cast<kv::PngPicture>(picture);
        const auto jpeg = std::dynamic_pointer_cast<kv::JpegPicture>(picture);
        // A PNG picture exposes its decoded image; for a JPEG the width is worked out from the
        // full size and the scale in use.
        const auto decodedWidth = [&] {
            return png ? png->decoded().width() : kv::JpegDecoder::scaledSize(jpeg->size(), jpeg->decodedScale()).width();
        };
        const int before = decodedWidth();

        QFile file(path(name));
        if (change == QLatin1String("pipe")) {
#ifdef Q_OS_WIN
            // No pipe in a folder there; another file in its place shows the same. The picture
            // is moved away rather than removed: under wine a held file no longer reads what it
            // held once it is removed and another file takes its name.
            QVERIFY(file.rename(path(name + QStringLiteral(".moved"))));
            write(name, QByteArray(original.size(), '\x5a'));
#else
            // On Unix a removed file stays readable through a handle that is already open. Opening
            // the name again would reach the pipe instead and could wait there for a writer.
            QVERIFY(file.remove());
            QCOMPARE(mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
#endif
        } else {
            // ReadWrite keeps the existing bytes, where WriteOnly alone would empty the file. The
            // writes below start at offset 0 of the very file the picture was loaded from, so they
            // alter it in place.
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (change == QLatin1String("cut"))
                QVERIFY(file.resize(original.size() / 2));
            else if (change == QLatin1String("empty"))
                QVERIFY(file.resize(0));
            else if (change == QLatin1String("other"))
                file.write(encoded(redBlue(800, 1200)));
            else if (change == QLatin1String("noise"))
                file.write(QByteArray(original.size(), '\x5a'));
            else if (change == QLatin1String("grown"))
                QVERIFY(file.resize(qint64(original.size()) + (qint64(1) << 30)));
            // Closing flushes the new bytes, so they are in the file before the next drawing reads
            // it.
            file.close();
        }

        // 900 x 600 is more than the first copy holds, so this drawing is what makes the picture
        // turn to the changed file.
        const QImage large = drawn(*picture, QSize(900, 600));
        QCOMPARE(picture->size(), QSize(1200, 800));
        // Red on the left, blue on the right, at either sharpness.
        QVERIFY(near(large.pixelColor(200, 60), Qt::red, 40));
        // Both probes lie at y = 60 of 600, since a JPEG cut short loses its lower part first.
        QVERIFY(near(large.pixelColor(700, 60), Qt::blue, 40));
        // Had the first copy already been 900 wide, no second reading would be needed and the next
        // check would prove nothing.
        QVERIFY(before < 900);
        QCOMPARE(decodedWidth() >= 900, sharper);
        // A failed reading is not tried again on every drawing.
        drawn(*picture, QSize(900, 600));
        // Removes the pipe, or the file grown by 1 GiB, at the end of the row instead of leaving
        // it until the folder goes.
        QFile::remove(path(name));
    }
};

// The test class is declared in this source file, so its generated meta-object code has to be
// included here, after the class.
QTEST_MAIN(PictureTest)
#include "tst_picture.moc"
