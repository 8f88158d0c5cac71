/*
 * Feeds damaged and whole metafiles to kv::CheckedMetafile::check and looks at the size, record
 * count and bytes it returns, or at the message of the kv::Failure it throws. The input is made
 * from a few corpus files by overwriting one field at a known offset or by putting a record before
 * the end record, so that a row differs from a good file in one respect. The outcome table covers
 * acceptance and refusal; the tests after it read the returned bytes back to check what was
 * repaired or rewritten.
 */
#include "base/Failure.h"
#include "picture/CheckedMetafile.h"

#include "MetafileCorpus.h"

#include <QtTest>

// The checks a metafile passes before the system's renderer sees it on Windows, which trusts
// every size, count and index a file states: what each refuses with the message every build
// gives, what it lets through and the sizes it finds, and the repairs it makes. Portable code,
// so run on every platform.

namespace {

using corpus::with16;
using corpus::with32;

// An enhanced metafile's record put before the end record of shapes-text.emf.
QByteArray emfWith(const QByteArray &record)
{
    // The stated file size is brought up to date so that the added record is what gets judged. The
    // header's record count stays as it was, and rows with one record more still expect 8 instead
    // of 7: the count comes from the records found.
    QByteArray file = corpus::metafile("shapes-text.emf");
    file.insert(corpus::emf::endRecord, record);
    return with32(file, corpus::emf::fileSize, quint32(file.size()));
}

// A Windows metafile's record put before the end record of shapes-text.wmf.
QByteArray wmfWith(const QByteArray &record)
{
    // A Windows metafile states its size at offset 6 in 16-bit words, hence the division by two;
    // an added record must therefore have an even length.
    QByteArray file = corpus::metafile("shapes-text.wmf");
    file.insert(corpus::wmf::endRecord, record);
    return with32(file, 6, quint32(file.size() / 2));
}

// A 2 x 2 bitmap of 24 bits, its header then `bitsBytes` of its 16 bytes of pixels.
QByteArray bitmap(qint32 width, int bitsBytes)
{
    // A row of two 3-byte pixels takes 6 bytes and is padded to 8, so two rows need 16. Width and
    // bitsBytes are independent, which lets a caller state a width that the pixels do not fill.
    QByteArray header(40, '\0');
    qToLittleEndian<quint32>(40, header.data());
    qToLittleEndian<qint32>(width, header.data() + 4);
    qToLittleEndian<qint32>(2, header.data() + 8);
    qToLittleEndian<quint16>(1, header.data() + 12);
    qToLittleEndian<quint16>(24, header.data() + 14);
    return header + QByteArray(bitsBytes, '\x7f');
}

// StretchDIBits of that bitmap; bitsOffset 0: where the pixels follow the header.
QByteArray stretchDibits(const QByteArray &bits, quint32 bitsBytes, quint32 bitsOffset = 0)
{
    // Fixed part of 80 bytes, then the 40-byte bitmap header, then the pixels. With 16 bytes of
    // pixels the record is 80 + 56 = 136 bytes long and the pixels start at 80 + 40 = 120.
    QByteArray record(80, '\0');
    qToLittleEndian<quint32>(81, record.data());
    qToLittleEndian<quint32>(quint32(80 + bits.size()), record.data() + 4);
    qToLittleEndian<quint32>(80, record.data() + 48);
    qToLittleEndian<quint32>(40, record.data() + 52);
    qToLittleEndian<quint32>(bitsOffset ? bitsOffset : 120, record.data() + 56);
    // The caller's figure and not the real length, so that a record can claim more pixels than it
    // carries.
    qToLittleEndian<quint32>(bitsBytes, record.data() + 60);
    qToLittleEndian<quint32>(0x00CC0020, record.data() + 68);
    qToLittleEndian<quint32>(20, record.data() + 72);
    qToLittleEndian<quint32>(20, record.data() + 76);
    return record + bits;
}

// META_STRETCHDIB of a packed bitmap.
QByteArray stretchDib(const QByteArray &packed)
{
    // Six bytes of size and function number, then 22 of parameters. The size counts 16-bit words:
    // with a 40-byte header and 16 bytes of pixels it is (28 + 56) / 2 = 42.
    QByteArray record(6 + 22, '\0');
    qToLittleEndian<quint32>(quint32((record.size() + packed.size()) / 2), record.data());
    qToLittleEndian<quint16>(0x0F43, record.data() + 4);
    qToLittleEndian<quint32>(0x00CC0020, record.data() + 6);
    return record + packed;
}

// Brings success and refusal into one string, so that a single table column can hold either. The
// limit on records is passed through for the rows that test it.
QString outcomeOf(const QByteArray &data, qint64 maxRecords)
{
    try {
        const kv::CheckedMetafile checked = kv::CheckedMetafile::check(data, maxRecords);
        return QStringLiteral("%1x%2, %3 records").arg(checked.pixels.width()).arg(checked.pixels.height())
            .arg(checked.records);
    } catch (const kv::Failure &failure) {
        return failure.message();
    }
}

} // namespace

class TestCheckedMetafile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots. They write at fixed offsets into these two files,
    // so a corpus that cannot be read has to stop the run here.
    void initTestCase()
    {
        QVERIFY(!corpus::metafile("shapes-text.emf").isEmpty());
        QVERIFY(!corpus::metafile("shapes-text.wmf").isEmpty());
    }

    void outcome_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("maxRecords");
        QTest::addColumn<QString>("outcome");

        namespace e = corpus::emf;
        namespace w = corpus::wmf;
        const QByteArray emf = corpus::metafile("shapes-text.emf");
        const QByteArray wmf = corpus::metafile("shapes-text.wmf");
        const QByteArray placeable = corpus::metafile("placeable.wmf");
        const QString invalid = QStringLiteral("Metafile is not valid");
        const QString readError = QStringLiteral("Stream read error");

        // Sizes as the Linux build finds them: an enhanced metafile's bounds, a placeable
        // one's bounds in its units (truncated), otherwise the window extent in points.
        QTest::newRow("emf") << emf << qint64(100) << "199x99, 7 records";
        // The limit is inclusive: seven records pass a limit of 7 and fail a limit of 6. The end
        // record counts as one of them.
        QTest::newRow("emf at its record limit") << emf << qint64(7) << "199x99, 7 records";
        QTest::newRow("emf past its record limit") << emf << qint64(6) << "Picture too large (more than 6 records)";
        QTest::newRow("wmf in points") << wmf << qint64(100) << "266x133, 13 records";
        QTest::newRow("wmf past its record limit") << wmf << qint64(12) << "Picture too large (more than 12 records)";
        QTest::newRow("placeable wmf") << placeable << qint64(100) << "200x100, 11 records";
        // Offset 10 is the right bound and 14 the units per inch. At 96 pixels per inch, 1000
        // units of 1/1440 inch come to 66.67 pixels, cut to 66.
        QTest::newRow("placeable wmf at 1440 units per inch")
            << with16(with16(placeable, 10, 1000), 14, 1440) << qint64(100) << "66x6, 11 records";
        // The bounds are divided by the units per inch, so zero gives no size.
        QTest::newRow("placeable wmf without units per inch") << with16(placeable, 14, 0) << qint64(100) << invalid;
        QTest::newRow("wmf without end record") << wmf.left(w::endRecord) << qint64(100) << "266x133, 12 records";
        // The stated size is cut along with the data. Left as it was, it would promise bytes that
        // are not there and give the read error of the "emf cut" row below.
        QTest::newRow("emf without end record")
            << with32(emf.left(e::endRecord), e::fileSize, e::endRecord) << qint64(100) << "199x99, 6 records";
        // The high bit marks a stock object, which is not a slot of the file's handle table, so
        // the check against the table's size must not apply to it.
        QTest::newRow("emf with a stock object selected")
            << with32(emf, e::selectedSlot, 0x80000005u) << qint64(100) << "199x99, 7 records";

        QTest::newRow("shorter than any header") << QByteArray(10, '\0') << qint64(100) << readError;
        QTest::newRow("emf cut") << emf.left(emf.size() - 30) << qint64(100) << readError;
        // Data without the enhanced metafile's signature is judged as a Windows metafile, and this
        // text is no valid header of one.
        QTest::newRow("wmf of text") << QByteArray(100, 'x') << qint64(100) << invalid;
        QTest::newRow("wmf of another type") << with16(wmf, 0, 3) << qint64(100) << invalid;
        QTest::newRow("emf header larger than the file") << with32(emf, 4, 400) << qint64(100) << invalid;
        // Offset 8 starts the bounds, as left, top, right and bottom of four bytes each. A right
        // edge of 0 leaves no width.
        QTest::newRow("emf of empty bounds") << with32(emf, 16, 0) << qint64(100) << invalid;
        // As a signed number this left edge is -2^31, so right minus left does not fit 32 bits.
        QTest::newRow("emf of bounds 2^31 to the left") << with32(emf, 8, 0x80000000u) << qint64(100) << invalid;

        // The header takes 88 bytes, so 88 is the type of the first record after it and 92 its
        // size. This size is a multiple of four, and 88 added to it passes the largest signed
        // 32-bit number: the sum has to be made in a wider type or avoided.
        QTest::newRow("emf record past the file end") << with32(emf, 92, 0x7ffffff0u) << qint64(100) << invalid;
        QTest::newRow("emf record of a size not in dwords") << with32(emf, 92, 26) << qint64(100) << invalid;
        // Type and size alone, so the rectangle's four coordinates would be read from the record
        // that follows.
        QTest::newRow("emf rectangle of 8 bytes") << emfWith(QByteArray::fromHex("2b00000008000000"))
                                                   << qint64(100) << invalid;
        // Type 1 is the header's own, which may stand at the start alone.
        QTest::newRow("emf second header") << with32(emf, 88, 1) << qint64(100) << invalid;
        QTest::newRow("emf brush in a slot past the table") << with32(emf, e::brushSlot, 40) << qint64(100) << invalid;
        // Slot 0 belongs to the metafile itself, so no object may be created there although it
        // lies within the table.
        QTest::newRow("emf brush in slot 0") << with32(emf, e::brushSlot, 0) << qint64(100) << invalid;
        QTest::newRow("emf colour space in a slot past the table")
            << emfWith(with32(with32(with32(QByteArray(340, '\0'), 0, 99), 4, 340), 8, 40)) << qint64(100) << invalid;
        QTest::newRow("emf colour space in its slot")
            << emfWith(with32(with32(with32(QByteArray(340, '\0'), 0, 99), 4, 340), 8, 1)) << qint64(100)
            << "199x99, 8 records";
        QTest::newRow("emf with no handle table") << with16(emf, e::handles, 0) << qint64(100) << invalid;
        QTest::newRow("emf selecting past the table") << with32(emf, e::selectedSlot, 7) << qint64(100) << invalid;
        QTest::newRow("emf polyline of more points than it holds")
            << with32(emf, e::polylinePoints, 4) << qint64(100) << invalid;
        // At 4 bytes a point this comes to 2^32 bytes, which is 0 in 32 bits: a length multiplied
        // there would seem to fit any record.
        QTest::newRow("emf polyline of 2^30 points")
            << with32(emf, e::polylinePoints, 1u << 30) << qint64(100) << invalid;
        QTest::newRow("emf text longer than its record") << with32(emf, e::textCharacters, 100) << qint64(100) << invalid;
        QTest::newRow("emf text starting past its record")
            << with32(emf, e::textOffset, 0x7fffffffu) << qint64(100) << invalid;
        // The spacing array has an offset of its own, so it must be checked apart from the text.
        QTest::newRow("emf spacing past its record") << with32(emf, e::textSpacing, 84) << qint64(100) << invalid;

        // Shapes GDI would take minutes to draw.
        QTest::newRow("emf ellipse 2^31 units across") << with32(emf, e::ellipseRight, 0x7fffffffu) << qint64(100)
                                                       << invalid;
        // Accepted, unlike the row above: the limit on coordinates lies somewhere between 2^20 and
        // 2^31 and leaves large drawings alone.
        QTest::newRow("emf ellipse 2^20 units across") << with32(emf, e::ellipseRight, 1u << 20) << qint64(100)
                                                       << "199x99, 7 records";
        // Little-endian fields: type, size 28, slot 1, style, width 0x40000000, the unused second
        // coordinate and the colour. The next row changes the width alone, to 10.
        QTest::newRow("emf pen 2^30 wide") << emfWith(QByteArray::fromHex("26000000" "1c000000" "01000000" "00000000"
                                                                          "00000040" "00000000" "00000000"))
                                           << qint64(100) << invalid;
        QTest::newRow("emf pen 10 wide") << emfWith(QByteArray::fromHex("26000000" "1c000000" "01000000" "00000000"
                                                                        "0a000000" "00000000" "00000000"))
                                         << qint64(100) << "199x99, 8 records";
        // After type and size come the matrix's six floats. 00247449 is 1000000.0 and 0000803f is
        // 1.0, so one axis is enough to be refused; 00000040 in the next row is 2.0.
        QTest::newRow("emf world transform scaling a millionfold")
            << emfWith(QByteArray::fromHex("23000000" "20000000" "00247449" "00000000" "00000000" "0000803f"
                                           "00000000" "00000000"))
            << qint64(100) << invalid;
        QTest::newRow("emf world transform doubling")
            << emfWith(QByteArray::fromHex("23000000" "20000000" "00000040" "00000000" "00000000" "00000040"
                                           "00000000" "00000000"))
            << qint64(100) << "199x99, 8 records";
        QTest::newRow("emf bitmap") << emfWith(stretchDibits(bitmap(2, 16), 16)) << qint64(100) << "199x99, 8 records";
        // Record and stated length agree on 8 bytes, so the fault shows only when the length is
        // compared with the 16 that the width, height and depth call for.
        QTest::newRow("emf bitmap of fewer pixels than its size")
            << emfWith(stretchDibits(bitmap(2, 8), 8)) << qint64(100) << invalid;
        QTest::newRow("emf bitmap claiming more pixels than its record")
            << emfWith(stretchDibits(bitmap(2, 16), 64)) << qint64(100) << invalid;
        QTest::newRow("emf bitmap's pixels past its record")
            << emfWith(stretchDibits(bitmap(2, 16), 16, 0x7ffffff0u)) << qint64(100) << invalid;
        // The pixels are far too few for this width as well, so the row shows a refusal but not
        // which of the two checks gives it.
        QTest::newRow("emf bitmap wider than any picture")
            << emfWith(stretchDibits(bitmap(100000, 16), 16)) << qint64(100) << invalid;

        // The first record follows the 18-byte header and states its size in words. Doubled in 32
        // bits this one wraps to 0xfffffff2, which is -14 when signed, and a reader would step
        // backwards.
        QTest::newRow("wmf record past the file end") << with32(wmf, 18, 0xfffffff9u) << qint64(100) << invalid;
        // A record needs three words for its size and function number alone.
        QTest::newRow("wmf record of two words") << with32(wmf, 18, 2) << qint64(100) << invalid;
        QTest::newRow("wmf selecting past the table") << with16(wmf, w::selectedFont, 3) << qint64(100) << invalid;
        QTest::newRow("wmf with no object table") << with16(wmf, w::objects, 0) << qint64(100) << invalid;
        QTest::newRow("wmf text longer than its record") << with16(wmf, w::textCharacters, 40) << qint64(100) << invalid;
        QTest::newRow("wmf polyline of more points than it holds")
            << with16(wmf, w::polylinePoints, 4) << qint64(100) << invalid;
        QTest::newRow("wmf bitmap") << wmfWith(stretchDib(bitmap(2, 16))) << qint64(100) << "266x133, 14 records";
        QTest::newRow("wmf bitmap of fewer pixels than its size")
            << wmfWith(stretchDib(bitmap(2, 8))) << qint64(100) << invalid;
    }

    void outcome()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, maxRecords);
        QFETCH(QString, outcome);
        QCOMPARE(outcomeOf(data, maxRecords), outcome);
    }

    // A file cut after a whole record reaches the renderer with an end record and header sizes
    // that say what it holds.
    void endRecordAdded()
    {
        namespace e = corpus::emf;
        const QByteArray emf = corpus::metafile("shapes-text.emf");
        const kv::CheckedMetafile enhanced =
            kv::CheckedMetafile::check(with32(emf.left(e::endRecord), e::fileSize, e::endRecord), 100);
        // The file grows back to its full length, so the added end record is as long as the one
        // cut off. Its type is compared next, then the two header fields, where the count of 7
        // includes it.
        QCOMPARE(enhanced.bytes.size(), emf.size());
        QCOMPARE(enhanced.bytes.mid(e::endRecord, 4), emf.mid(e::endRecord, 4));
        QCOMPARE(qFromLittleEndian<quint32>(enhanced.bytes.constData() + e::fileSize), quint32(emf.size()));
        QCOMPARE(qFromLittleEndian<quint32>(enhanced.bytes.constData() + e::records), 7u);

        const QByteArray wmf = corpus::metafile("shapes-text.wmf");
        const kv::CheckedMetafile windows = kv::CheckedMetafile::check(wmf.left(corpus::wmf::endRecord), 100);
        // Compared from 18 on, past the header, whose size field is checked by itself below.
        QCOMPARE(windows.bytes.mid(18), wmf.mid(18));
        QCOMPARE(qFromLittleEndian<quint32>(windows.bytes.constData() + 6), quint32(wmf.size() / 2));
    }

    // The frame GDI maps onto the drawing area is the bounds, on a reference device of 96 pixels
    // per inch, whatever the file states: a frame or a device of a few units would make every
    // shape millions of pixels across.
    void framedAtBounds_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray emf = corpus::metafile("shapes-text.emf");
        QTest::newRow("as written") << emf;
        // Offsets 32 and 36 are the frame's right and bottom edges.
        QTest::newRow("frame of one unit") << with32(with32(emf, 32, 1), 36, 1);
        // Offset 84 is the device's height in millimetres. The top bit is set, so it reads as
        // negative.
        QTest::newRow("reference device of negative millimetres") << with32(emf, 84, 0xd20001fcu);
    }

    void framedAtBounds()
    {
        QFETCH(QByteArray, data);
        const QByteArray bytes = kv::CheckedMetafile::check(data, 100).bytes;
        const auto at = [&](qsizetype offset) { return qFromLittleEndian<qint32>(bytes.constData() + offset); };
        // The frame is in hundredths of a millimetre. The bounds are 199 x 99 pixels and the
        // device has 3780 pixels on 1000 mm: 199 * 100000 / 3780 = 5264.6, cut to 5264, and 99
        // gives 2619.
        QCOMPARE(QList<qint32>({at(24), at(28), at(32), at(36)}), QList<qint32>({0, 0, 5264, 2619}));
        // Width and height in pixels, then in millimetres. 3780 pixels on 1000 mm are 96 per inch.
        QCOMPARE(QList<qint32>({at(72), at(76), at(80), at(84)}), QList<qint32>({3780, 3780, 1000, 1000}));
    }

    // A placeable header is left out: the renderer takes the Windows metafile itself, whose
    // largest record is then the one it really holds (the file states one word less).
    void placeableHeaderLeftOut()
    {
        const QByteArray placeable = corpus::metafile("placeable.wmf");
        const QByteArray bytes = kv::CheckedMetafile::check(placeable, 100).bytes;
        // The placeable header is 22 bytes and the ordinary one after it 18. What follows both
        // must come through unchanged.
        QCOMPARE(bytes.mid(18), placeable.mid(22 + 18));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 12), 8u);
    }

    // A font's face name is read up to its zero: a short font record is made whole and every
    // face name ends within its record.
    void fontFaceNameEnds_data()
    {
        QTest::addColumn<QByteArray>("data");
        namespace w = corpus::wmf;
        const QByteArray wmf = corpus::metafile("shapes-text.wmf");
        QByteArray shortFont = wmf;
        // A font record has 6 bytes of size and function number, 18 of numeric fields and 32 of
        // face name. Without the name 24 bytes remain, the 12 words stated below.
        shortFont.remove(w::font + 6 + 18, 32);
        QTest::newRow("font record without a face name") << with32(shortFont, w::font, 12);
        QByteArray unended = wmf;
        unended.replace(w::font + 6 + 18, 32, QByteArray(32, 'A'));
        QTest::newRow("face name without its zero") << unended;
    }

    void fontFaceNameEnds()
    {
        QFETCH(QByteArray, data);
        const kv::CheckedMetafile checked = kv::CheckedMetafile::check(data, 100);
        const qsizetype font = corpus::wmf::font;
        // Made whole, the record is (6 + 18 + 32) / 2 = 28 words. The face name's last byte is at
        // 18 + 31 = 49 in the font's data, and it must be zero even where the file had a letter.
        QCOMPARE(qFromLittleEndian<quint32>(checked.bytes.constData() + font), 28u);
        QCOMPARE(checked.bytes.at(font + 6 + 49), '\0');
        QCOMPARE(qFromLittleEndian<quint32>(checked.bytes.constData() + 6), quint32(checked.bytes.size() / 2));
    }
};

// No window system is needed, so the test runs on a machine without a display.
QTEST_GUILESS_MAIN(TestCheckedMetafile)
#include "tst_checkedmetafile.moc"
