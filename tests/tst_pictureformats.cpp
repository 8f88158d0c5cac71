/*
 * Checks the table of picture formats and three helpers around it: the list of file types, the
 * extension taken from a path and the look-up by extension. The table and the list are compared
 * entry by entry, in order, while the other two run once for each row of their paired _data slot.
 * Extraction keeps the letters as written and look-up ignores their case, so a path ending in .JpG
 * needs both to reach its format.
 */
#include "picture/PictureFormats.h"

#include <QtTest>

// Lets Qt Test keep a PictureKind in a table column and hand it back through QFETCH.
Q_DECLARE_METATYPE(kv::PictureKind)

class PictureFormatsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatTable()
    {
        const std::vector<kv::PictureFormat> expected = {
            {"wmf", "Metafiles", kv::PictureKind::Metafile},
            {"emf", "Enhanced Metafiles", kv::PictureKind::Metafile},
            {"ico", "Icons", kv::PictureKind::Icon},
            {"bmp", "Bitmaps", kv::PictureKind::Bitmap},
            {"png", "Portable Graphics Network", kv::PictureKind::Png},
            {"jpeg", "JPEG Image File", kv::PictureKind::Jpeg},
            {"jpg", "JPEG Image File", kv::PictureKind::Jpeg},
        };
        const auto &formats = kv::pictureFormats();
        // QCOMPARE leaves the slot when it fails, so the indexing below runs only over lists of
        // equal length.
        QCOMPARE(formats.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(formats[i].extension, expected[i].extension);
            QCOMPARE(formats[i].description, expected[i].description);
            QCOMPARE(formats[i].kind, expected[i].kind);
        }
    }

    void fileTypes()
    {
        // The order is that of the format table turned round: wmf is first there and last here.
        // The first entry joins the patterns of the seven others with semicolons.
        const std::vector<kv::FileType> expected = {
            {"All (*.jpg;*.jpeg;*.png;*.bmp;*.ico;*.emf;*.wmf)", "*.jpg;*.jpeg;*.png;*.bmp;*.ico;*.emf;*.wmf"},
            {"JPEG Image File (*.jpg)", "*.jpg"},
            {"JPEG Image File (*.jpeg)", "*.jpeg"},
            {"Portable Graphics Network (*.png)", "*.png"},
            {"Bitmaps (*.bmp)", "*.bmp"},
            {"Icons (*.ico)", "*.ico"},
            {"Enhanced Metafiles (*.emf)", "*.emf"},
            {"Metafiles (*.wmf)", "*.wmf"},
        };
        const std::vector<kv::FileType> types = kv::pictureFileTypes();
        QCOMPARE(types.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(types[i].text, expected[i].text);
            QCOMPARE(types[i].pattern, expected[i].pattern);
        }
    }

    void extension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "shot.jpg" << "jpg";
        QTest::newRow("as written") << "/home/tester/SHOT.JpG" << "JpG";
        QTest::newRow("last dot counts") << "crash.old.jpg" << "jpg";
        QTest::newRow("no dot") << "/home/tester/shot" << "";
        QTest::newRow("dot only in a folder") << "/home/tester/shots.v2/shot" << "";
        QTest::newRow("relative folder with a dot") << "shots.v2/shot" << "";
        QTest::newRow("trailing dot") << "shot." << "";
        // The last of dot, slash and colon decides. Here the colon comes after the dot, so nothing
        // counts as an extension; in c:shot.png the dot comes last and png is returned.
        QTest::newRow("colon after the dot") << "shot.png:alternate" << "";
        QTest::newRow("colon before the dot") << "c:shot.png" << "png";
        QTest::newRow("name that starts with a dot") << "/home/tester/.png" << "png";
        QTest::newRow("cyrillic") << QStringLiteral("/home/тестер/снимок.ПНГ") << QStringLiteral("ПНГ");
        QTest::newRow("empty") << "" << "";
    }
    void extension()
    {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QCOMPARE(kv::pictureExtension(path), extension);
    }

    void lookUp_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("found");
        QTest::addColumn<kv::PictureKind>("kind");
        QTest::newRow("jpg") << "jpg" << true << kv::PictureKind::Jpeg;
        QTest::newRow("JPEG") << "JPEG" << true << kv::PictureKind::Jpeg;
        QTest::newRow("Png") << "Png" << true << kv::PictureKind::Png;
        QTest::newRow("EMF") << "EMF" << true << kv::PictureKind::Metafile;
        QTest::newRow("ICO") << "ICO" << true << kv::PictureKind::Icon;
        QTest::newRow("bmp") << "bmp" << true << kv::PictureKind::Bitmap;
        // For a miss the kind is only a filler, because lookUp() compares it only when a format
        // came back.
        QTest::newRow("gif") << "gif" << false << kv::PictureKind::Bitmap;
        QTest::newRow("none") << "" << false << kv::PictureKind::Bitmap;
        QTest::newRow("pattern is not an extension") << "*.jpg" << false << kv::PictureKind::Bitmap;
    }
    void lookUp()
    {
        QFETCH(QString, extension);
        QFETCH(bool, found);
        QFETCH(kv::PictureKind, kind);
        const kv::PictureFormat *format = kv::findPictureFormat(extension);
        // An unexpected null or an unexpected hit ends the slot here, so the condition below skips
        // the kind only for rows that expect a miss.
        QCOMPARE(format != nullptr, found);
        if (format)
            QCOMPARE(format->kind, kind);
    }
};

QTEST_APPLESS_MAIN(PictureFormatsTest)
#include "tst_pictureformats.moc"
