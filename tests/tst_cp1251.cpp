/*
 * Checks kv::toCp1251 and kv::fromCp1251 against hand-written tables and against glibc's iconv.
 * The tables pair text with bytes for chosen edge cases, and their test slots run once per row.
 * The two sweeps instead compute the expected result for single bytes and single code points from
 * iconv, and put in the converters' own fallback where iconv refuses. That fallback is a decimal
 * character reference when encoding, and a Latin-1 reading of the whole text when decoding.
 * Without glibc the sweeps are skipped and the tables still run.
 */
#include "report/Cp1251.h"

#include <QtTest>

#include <optional>

#if defined(__GLIBC__)
#include <iconv.h>
#endif

class TestCp1251 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its rows by name: encodes_data() runs first and encodes() then
    // runs once per row. Renaming one without the other leaves the test without its data.
    void encodes_data();
    void encodes();
    void markUpAroundOtherTextPassesUnchanged_data();
    void markUpAroundOtherTextPassesUnchanged();
    void decodes_data();
    void decodes();
    void everyByteDecodesAsTheSystemDoes();
    void everyCharacterEncodesAsTheSystemDoes();
};

void TestCp1251::encodes_data()
{
    // The column names and types must match the QFETCH lines of encodes(), which look them up by
    // these strings at run time.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii and mark-up") << QStringLiteral("<b>A&B</b> \"1\"")
                                       << QByteArray("<b>A&B</b> \"1\"");
    QTest::newRow("cyrillic") << QStringLiteral("Тестер: Ёж ё")
                              << QByteArray("\xD2\xE5\xF1\xF2\xE5\xF0: \xA8\xE6 \xB8");
    QTest::newRow("numero sign") << QStringLiteral("№ 5") << QByteArray("\xB9 5");
    QTest::newRow("euro and dashes") << QStringLiteral("€–—") << QByteArray("\x88\x96\x97");
    QTest::newRow("line breaks and tab kept") << QStringLiteral("a\r\nб\n\tв\r")
                                              << QByteArray("a\r\n\xE1\n\t\xE2\r");
    // The emoji is U+1F600, held in QString as the two units D83D DE00. Both must be joined before
    // the number is written, giving 128512 once and not two references.
    QTest::newRow("emoji is one reference") << QStringLiteral("a😀b")
                                            << QByteArray("a&#128512;b");
    QTest::newRow("cjk") << QStringLiteral("中文") << QByteArray("&#20013;&#25991;");
    QTest::newRow("latin letter outside the code page") << QStringLiteral("ä")
                                                       << QByteArray("&#228;");
    QTest::newRow("mixed cyrillic, emoji, cjk") << QStringLiteral("Баг😀中!")
                                                << QByteArray("\xC1\xE0\xE3&#128512;&#20013;!");
    // The byte array is built from a count and a character because a plain literal would end at
    // its first nul and come out empty.
    QTest::newRow("nul byte") << QString(QChar(0)) << QByteArray(1, '\0');
    // A surrogate without its partner is no character, so the reference names U+FFFD, which is
    // 65533, and not 0xD83D itself.
    QTest::newRow("lone surrogate becomes the replacement character")
        << QString(QChar(0xD83D)) << QByteArray("&#65533;");

    // Each ж takes one byte, so the expected result is 5000 bytes and then the nine characters of
    // the reference. It shows that nothing is lost or repeated when a long run is followed by a
    // character without a byte.
    QString longText(5000, QChar(u'ж'));
    longText += QStringLiteral("😀");
    QTest::newRow("long text past the conversion buffer")
        << longText << QByteArray(5000, '\xE6') + "&#128512;";

    // The one byte of the upper half that the code page leaves undefined has no character.
    QTest::newRow("U+0098 is a reference, not the byte 0x98") << QString(QChar(0x98)) << QByteArray("&#152;");
    // These code points equal byte values that mean other characters in the code page: byte 0x80
    // is Ђ, for instance. Passing U+0080 through as a byte would therefore change the text, so it
    // becomes reference 128.
    QTest::newRow("C1 controls around it") << QStringLiteral("ж\u0080\u0097\u0099\u009F")
                                           << QByteArray("\xE6&#128;&#151;&#153;&#159;");
    QTest::newRow("nul among cyrillic") << QStringLiteral("ж") + QChar(0) + QStringLiteral("ё")
                                        << QByteArray("\xE6\0\xB8", 3);
    QTest::newRow("emoji alone") << QStringLiteral("😀") << QByteArray("&#128512;");
    QTest::newRow("two pairs in a row") << QStringLiteral("😀😁") << QByteArray("&#128512;&#128513;");
    // The expected literal is split before the letter because a hex escape takes in all hex digits
    // that follow, and "\xE6a" would be read as one escape.
    QTest::newRow("lone high surrogate before a letter")
        << QString(QChar(0xD83D)) + QStringLiteral("жa") << QByteArray("&#65533;\xE6" "a");
    QTest::newRow("lone low surrogate") << QStringLiteral("ж") + QChar(0xDE00) << QByteArray("\xE6&#65533;");
    QTest::newRow("pair in the wrong order")
        << QString(QChar(0xDE00)) + QChar(0xD83D) << QByteArray("&#65533;&#65533;");
    // Only the first unit is unpaired. The encoder must step over that single unit, since skipping
    // two would tear apart the valid pair behind it.
    QTest::newRow("high surrogate before a pair")
        << QString(QChar(0xD83D)) + QStringLiteral("😀") << QByteArray("&#65533;&#128512;");
    QTest::newRow("low surrogate after a pair")
        << QStringLiteral("😀") + QChar(0xDE00) << QByteArray("&#128512;&#65533;");
    // The text ends where the second half of a pair would stand, so the encoder has to settle the
    // unit without a following one, after a long run of ordinary letters.
    QTest::newRow("high surrogate at the end of a long text")
        << QString(5000, QChar(u'ж')) + QChar(0xD83D) << QByteArray(5000, '\xE6') + "&#65533;";
    QTest::newRow("replacement character itself") << QString(QChar(0xFFFD)) << QByteArray("&#65533;");
    QTest::newRow("non-character U+FFFE") << QString(QChar(0xFFFE)) << QByteArray("&#65534;");
    QTest::newRow("last code point") << QString::fromUcs4(U"\U0010FFFF") << QByteArray("&#1114111;");
    // These signs have the same number in Latin-1 and in the code page, so U+00A9 comes out as
    // byte 0xA9. The next row holds Latin-1 signs without a byte here: £ is U+00A3, but byte 0xA3
    // is Ј.
    QTest::newRow("latin-1 signs the code page has") << QStringLiteral("\u00A0¤¦§©«¬\u00AD®°±µ¶·»")
                                                     << QByteArray("\xA0\xA4\xA6\xA7\xA9\xAB\xAC\xAD\xAE\xB0\xB1\xB5\xB6\xB7\xBB");
    QTest::newRow("latin-1 signs it lacks") << QStringLiteral("£¥¨ª²¹ºÀ×ÿ")
                                            << QByteArray("&#163;&#165;&#168;&#170;&#178;&#185;&#186;&#192;&#215;&#255;");
    QTest::newRow("punctuation of the upper half") << QStringLiteral("‚„…†‡‰‹‘’“”•™›")
                                                   << QByteArray("\x82\x84\x85\x86\x87\x89\x8B\x91\x92\x93\x94\x95\x99\x9B");
    QTest::newRow("cyrillic of other languages") << QStringLiteral("ЂЃѓЉЊЌЋЏђљњќћџЎўЈҐЄЇІіґєјЅѕї")
                                                 << QByteArray("\x80\x81\x83\x8A\x8C\x8D\x8E\x8F\x90\x9A\x9C\x9D\x9E\x9F"
                                                               "\xA1\xA2\xA3\xA5\xAA\xAF\xB2\xB3\xB4\xBA\xBC\xBD\xBE\xBF");
    QTest::newRow("byte-order mark opening a text") << QStringLiteral("\uFEFFж") << QByteArray("&#65279;\xE6");
    QTest::newRow("byte-order mark after a letter") << QStringLiteral("ж\uFEFF") << QByteArray("\xE6&#65279;");
    // The system's converter drops Unicode's language tags without a trace; the page always has.
    QTest::newRow("language tags are dropped") << QStringLiteral("ж\U000E0001\U000E0072\U000E007Fж")
                                               << QByteArray("\xE6\xE6");
    QTest::newRow("flag of a region, tags dropped, the flag kept")
        << QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E007F") << QByteArray("&#127988;");
    // The neighbours on both sides of the tag block, U+DFFFF and U+E0080, must still give
    // references. This guards against a dropped range that is too wide.
    QTest::newRow("past the tags") << QStringLiteral("\U000DFFFF\U000E0080") << QByteArray("&#917503;&#917632;");
    QTest::newRow("cyrillic outside the code page") << QStringLiteral("ӘҚ") << QByteArray("&#1240;&#1178;");
}

void TestCp1251::encodes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(kv::toCp1251(text), bytes);
}

// Mark-up around text of the code page and beyond it passes byte for byte.
void TestCp1251::markUpAroundOtherTextPassesUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("mark-up around cyrillic") << QStringLiteral("<b>Игра</b>")
                                             << QByteArray("<b>\xC8\xE3\xF0\xE0</b>");
    QTest::newRow("header item with the numero sign")
        << QStringLiteral("<h3>Отчет № 5</h3>\r\n")
        << QByteArray("<h3>\xCE\xF2\xF7\xE5\xF2 \xB9 5</h3>\r\n");
    // U+007F is the last code point passed as its own byte on the ASCII side; U+0080, one further,
    // already needs a reference.
    QTest::newRow("control bytes and the last ASCII character") << QStringLiteral("\t\x7f\x80")
                                                                << QByteArray("\t\x7f&#128;");
    QTest::newRow("emoji is one reference") << QStringLiteral("a😀") << QByteArray("a&#128512;");
    QTest::newRow("ascii only") << QStringLiteral("<p align=\"left\">") << QByteArray("<p align=\"left\">");
}

void TestCp1251::markUpAroundOtherTextPassesUnchanged()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(kv::toCp1251(text), bytes);
}

void TestCp1251::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii and mark-up") << QByteArray("<b>A&B</b>") << QStringLiteral("<b>A&B</b>");
    QTest::newRow("cyrillic") << QByteArray("\xD2\xE5\xF1\xF2\xE5\xF0: \xA8\xE6 \xB8") << QStringLiteral("Тестер: Ёж ё");
    QTest::newRow("numero sign, euro, dashes") << QByteArray("\xB9\x88\x96\x97") << QStringLiteral("№€–—");
    // Decoding does not undo references: an emoji encoded as one comes back as the nine characters
    // of the reference, not as the emoji.
    QTest::newRow("references stay text") << QByteArray("a&#128512;b") << QStringLiteral("a&#128512;b");
    QTest::newRow("nul kept") << QByteArray("\xE6\0\xE6", 3) << QStringLiteral("ж") + QChar(0) + QStringLiteral("ж");
    // A byte the code page leaves undefined: the whole text is read as Latin-1, so nothing is lost.
    QTest::newRow("0x98 alone") << QByteArray("\x98") << QString(QChar(0x98));
    // Without 0x98 the first two bytes would read as Аж. With it they become À and æ, because one
    // undefined byte changes the reading of its neighbours too.
    QTest::newRow("0x98 makes the whole text Latin-1")
        << QByteArray("\xC0\xE6\x98z") << QStringLiteral("Àæ\u0098z");
    // The undefined byte comes last, after 5000 that decode well, so the Latin-1 reading has to
    // start again from the first byte.
    QTest::newRow("0x98 at the end of a long text")
        << QByteArray(5000, '\xE6') + '\x98' << QString(5000, QChar(0xE6)) + QChar(0x98);
}

void TestCp1251::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(kv::fromCp1251(bytes), text);
}

#if defined(__GLIBC__)
namespace {

// glibc's own converter, one character or byte at a time; none where it refuses the input.
std::optional<QByteArray> systemConverted(const char *to, const char *from, const QByteArray &input)
{
    iconv_t cd = iconv_open(to, from);
    // A missing converter gives this marker text and not an empty optional, since the callers take
    // an empty optional to mean that iconv refused the character.
    if (cd == iconv_t(-1))
        return QByteArray("no converter");
    // iconv takes a pointer to non-const input and advances it, so it works on a copy of its own.
    QByteArray in = input;
    // One character needs at most four bytes in UTF-32 and one in Windows-1251, so 16 bytes leave
    // room to spare.
    char out[16];
    char *inPtr = in.data();
    char *outPtr = out;
    size_t inLeft = size_t(in.size());
    size_t outLeft = sizeof out;
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Only the value -1 is a failure; other results count characters converted irreversibly, and
    // the output then stands.
    if (rc == size_t(-1))
        return std::nullopt;
    // The length comes from how far iconv moved the output pointer. It can be zero on success, as
    // for a dropped language tag, and the caller must tell that apart from a refusal.
    return QByteArray(out, qsizetype(outPtr - out));
}

} // namespace
#endif

// The table against the system's Windows-1251, for the whole upper half; the byte glibc refuses
// (0x98) must be refused by ours too, which is what the Latin-1 reading shows.
void TestCp1251::everyByteDecodesAsTheSystemDoes()
{
#if defined(__GLIBC__)
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const QByteArray in(1, char(byte));
        // Naming the byte order keeps iconv from writing a byte-order mark first, so the four
        // output bytes are the character itself.
        const std::optional<QByteArray> utf32 = systemConverted("UTF-32LE", "WINDOWS-1251", in);
        // The explicit length of 1 keeps byte 0 as a one-character string, where a search for the
        // end would find an empty one.
        const QString expected = !utf32 ? QString::fromLatin1(in)
                                        : QString::fromUcs4(reinterpret_cast<const char32_t *>(utf32->constData()), 1);
        if (kv::fromCp1251(in) != expected)
            QFAIL(qPrintable(QStringLiteral("byte 0x%1: U+%2 instead of U+%3")
                                 .arg(byte, 2, 16, QChar(u'0'))
                                 .arg(QString::number(kv::fromCp1251(in).at(0).unicode(), 16))
                                 .arg(QString::number(expected.at(0).unicode(), 16))));
    }
#else
    QSKIP("glibc's converter is the reference here");
#endif
}

void TestCp1251::everyCharacterEncodesAsTheSystemDoes()
{
#if defined(__GLIBC__)
    // The sweep starts at 1 because the table rows of encodes() cover nul.
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        // Surrogate values are not characters in UTF-32, so iconv cannot serve as the reference
        // for them; the lone-surrogate rows above cover that case.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const QByteArray in(reinterpret_cast<const char *>(&cp), sizeof cp);
        // Below 0x80 the expected byte is the code point itself, and no converter is opened.
        const std::optional<QByteArray> converted =
            cp < 0x80 ? QByteArray(1, char(cp)) : systemConverted("WINDOWS-1251", "UTF-32LE", in);
        // A refusal turns into the reference the encoder should write: U+00E4 gives 228 in
        // decimal. An empty but present result stays empty, which is how dropped tags are
        // expected.
        const QByteArray expected = converted ? *converted : "&#" + QByteArray::number(uint(cp)) + ';';
        // Not QString::fromUcs4: it takes U+FEFF for a byte-order mark and drops it.
        QString text;
        // Code points above U+FFFF need two units in QString: U+1F600 becomes D83D and DE00, high
        // one first.
        if (QChar::requiresSurrogates(cp))
            text = QChar(QChar::highSurrogate(cp)) + QString(QChar(QChar::lowSurrogate(cp)));
        else
            text = QChar(char16_t(cp));
        const QByteArray actual = kv::toCp1251(text);
        // QFAIL leaves the function, so the sweep ends at the first mismatch. Both sides are
        // printed as hex because the bytes may not be readable text.
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("U+%1: %2 instead of %3")
                                 .arg(uint(cp), 4, 16, QChar(u'0'))
                                 .arg(QString::fromLatin1(actual.toHex()), QString::fromLatin1(expected.toHex()))));
    }
#else
    QSKIP("glibc's converter is the reference here");
#endif
}

// This main creates no application object, so tests added here must not rely on one or on an event
// loop.
QTEST_APPLESS_MAIN(TestCp1251)
#include "tst_cp1251.moc"
