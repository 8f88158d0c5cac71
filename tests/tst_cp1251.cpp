/*
 * Checks the text-to-bytes conversion for code page 1251, comparing exact bytes and writing what
 * has no byte there as decimal HTML references. QtTest pairs each slot with its _data function and
 * runs it once per row. One table goes through the free function, the other through an encoder
 * built without a converter, where even Cyrillic must become references.
 */
#include "report/Cp1251.h"

#include <QtTest>

class TestCp1251 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodes_data();
    void encodes();
    void withoutConverterAsciiPassesUnchanged_data();
    void withoutConverterAsciiPassesUnchanged();
};

void TestCp1251::encodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    // Mark-up must come through as it is: the ampersand, quotes and angle brackets are not
    // escaped, only unencodable characters are replaced.
    QTest::newRow("ascii and mark-up") << QStringLiteral("<b>A&B</b> \"1\"")
                                       << QByteArray("<b>A&B</b> \"1\"");
    QTest::newRow("cyrillic") << QStringLiteral("Тестер: Ёж ё")
                              << QByteArray("\xD2\xE5\xF1\xF2\xE5\xF0: \xA8\xE6 \xB8");
    QTest::newRow("numero sign") << QStringLiteral("№ 5") << QByteArray("\xB9 5");
    QTest::newRow("euro and dashes") << QStringLiteral("€–—") << QByteArray("\x88\x96\x97");
    QTest::newRow("line breaks and tab kept") << QStringLiteral("a\r\nб\n\tв\r")
                                              << QByteArray("a\r\n\xE1\n\t\xE2\r");
    // The emoji is two QChars, D83D and DE00, but one code point, 0x1F600 or 128512, so the pair
    // must be joined before the number is written.
    QTest::newRow("emoji is one reference") << QStringLiteral("a😀b")
                                            << QByteArray("a&#128512;b");
    QTest::newRow("cjk") << QStringLiteral("中文") << QByteArray("&#20013;&#25991;");
    QTest::newRow("latin letter outside the code page") << QStringLiteral("ä")
                                                       << QByteArray("&#228;");
    QTest::newRow("mixed cyrillic, emoji, cjk") << QStringLiteral("Баг😀中!")
                                                << QByteArray("\xC1\xE0\xE3&#128512;&#20013;!");
    // The count-and-fill constructor is needed because a QByteArray made from a plain "\0" literal
    // would stop at the terminator and be empty.
    QTest::newRow("nul byte") << QString(QChar(0)) << QByteArray(1, '\0');
    QTest::newRow("lone surrogate becomes the replacement character")
        << QString(QChar(0xD83D)) << QByteArray("&#65533;");

    // Each letter gives one byte, so 5000 E6 bytes must precede the reference; a byte lost or
    // repeated between chunks would fail the comparison.
    QString longText(5000, QChar(u'ж'));
    longText += QStringLiteral("😀");
    QTest::newRow("long text past the conversion buffer")
        << longText << QByteArray(5000, '\xE6') + "&#128512;";
}

void TestCp1251::encodes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(kv::toCp1251(text), bytes);
}

void TestCp1251::withoutConverterAsciiPassesUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("mark-up around cyrillic") << QStringLiteral("<b>Игра</b>")
                                             << QByteArray("<b>&#1048;&#1075;&#1088;&#1072;</b>");
    QTest::newRow("header item with the numero sign")
        << QStringLiteral("<h3>Отчет № 5</h3>\r\n")
        << QByteArray("<h3>&#1054;&#1090;&#1095;&#1077;&#1090; &#8470; 5</h3>\r\n");
    // Pins the boundary: 0x7F still passes as a byte, while 0x80 is already written as &#128;.
    QTest::newRow("control bytes and the last ASCII character") << QStringLiteral("\t\x7f\x80")
                                                                << QByteArray("\t\x7f&#128;");
    QTest::newRow("emoji is one reference") << QStringLiteral("a😀") << QByteArray("a&#128512;");
    QTest::newRow("ascii only") << QStringLiteral("<p align=\"left\">") << QByteArray("<p align=\"left\">");
}

// A system without the code set's tables: the encoder takes a code set no system has.
void TestCp1251::withoutConverterAsciiPassesUnchanged()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    kv::Cp1251Encoder encoder("KVETCHPAD-NO-SUCH-CODE-SET");
    // Without this check a converter that did open would show up only as confusing byte
    // differences in the rows.
    QVERIFY(!encoder.hasConverter());
    QCOMPARE(encoder.encode(text), bytes);
}

QTEST_APPLESS_MAIN(TestCp1251)
#include "tst_cp1251.moc"
