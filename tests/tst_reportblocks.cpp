/*
 * Checks byte for byte the Windows-1251 blocks that make up a report page (header, bug entry,
 * closing), and with them the severity counters, the severity texts and the two helpers that turn
 * a picture's path into a file name and a name into an image source. Expected page text is spelled
 * out here and goes through this file's own cp1251(), so a wrong byte in the tested encoder can't
 * cancel itself out. Qt Test fills a table from each slot ending in _data, then runs the slot of
 * the same name once per row. The test slots keep no state between them.
 */
#include "report/ReportBlocks.h"

#include "PageStatistics.h"

#include <QStringEncoder>
#include <QtTest>

namespace {

#ifdef Q_OS_WIN
// Qt for Windows, built without ICU, has no Windows-1251 converter: the letters these blocks use
// are encoded by their places in the code page instead, still apart from the code under test.
QByteArray cp1251(const QString &text)
{
    // Works on UTF-16 units: ASCII passes unchanged, the 64 letters from А to я map in one run (А,
    // 0x0410, to 0xC0; я, 0x044F, to 0xFF), and Ё, ё and № have places outside that run. Anything
    // else stops the test program, including either half of an emoji, so a row with one has to
    // spell out its expected bytes.
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            bytes += char(u);
        else if (u >= 0x0410 && u <= 0x044F)
            bytes += char(0xC0 + (u - 0x0410));
        else if (u == 0x0401 || u == 0x0451 || u == 0x2116)
            bytes += char(u == 0x0401 ? 0xA8 : u == 0x0451 ? 0xB8 : 0xB9);
        else
            qFatal("U+%04X has no place in this test's encoder", unsigned(u));
    }
    return bytes;
}
#else
// Expected bytes are encoded with Qt's own converter, independent of the code under test.
QByteArray cp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    QByteArray bytes = encoder.encode(text);
    // The error state means something only after the line above: encode() returns a lazy object,
    // and the conversion runs when that is turned into a QByteArray.
    Q_ASSERT(!encoder.hasError());
    return bytes;
}
#endif

// Ends each item with CR LF, the last one too, so results can be joined without adding a
// separator; an empty list gives no bytes at all.
QByteArray lines(const QStringList &items)
{
    QByteArray out;
    for (const QString &item : items)
        out += cp1251(item) + "\r\n";
    return out;
}

// The header's nine lines without their line ends. The fields go in as they are, with no escaping,
// and the game's name appears twice, in the title and in the heading. The div and the table opened
// here stay open; the first line of the closing block ends them.
QStringList headerItems(const QString &number, const QString &game, const QString &tester,
                        const QString &date)
{
    return {
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"),
        QStringLiteral("<html><head><meta content=\"text/html; charset=Windows-1251\" "
                       "http-equiv=\"content-type\">"),
        QStringLiteral("<title>Тестирование игры ") + game + QStringLiteral("</title>"),
        QStringLiteral("</head><body><div style=\"text-align: center;\">"),
        QStringLiteral("<h2>Тестирование игры ") + game + QStringLiteral("</h2>"),
        QStringLiteral("<h3>Отчет об ошибках № ") + number + QStringLiteral("</h3>"),
        QStringLiteral("<p align=\"left\"><b>Тестер:</b> ") + tester + QStringLiteral("<br>"),
        QStringLiteral("<b>Дата:</b> ") + date + QStringLiteral("</p>"),
        QStringLiteral("<table style=\"text-align: left; width: 100%;\" border=\"1\" "
                       "cellpadding=\"2\" cellspacing=\"2\"><tbody>"),
    };
}

} // namespace

// Lets a table column carry a whole header by value through addColumn and QFETCH. The macro has to
// stand outside any namespace and ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(kv::ReportHeader)

class TestReportBlocks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void header_data();
    void header();
    void bug_data();
    void bug();
    void counting_data();
    void counting();
    void closing();
    void severityTexts();
    void bareFileName_data();
    void bareFileName();
    void imageSource_data();
    void imageSource();
};

void TestReportBlocks::initTestCase()
{
#ifndef Q_OS_WIN
    // Qt may be built without this converter, and the expected bytes would then be worthless. A
    // failure in initTestCase keeps Qt Test from running the other slots, so the cause shows once
    // instead of as a mismatch in each row.
    QVERIFY(QStringEncoder("windows-1251").isValid());
#endif
}

void TestReportBlocks::header_data()
{
    QTest::addColumn<kv::ReportHeader>("fields");
    QTest::addColumn<QStringList>("items");

    // Empty fields drop no line: labels and tags are still expected, with nothing between them.
    QTest::newRow("empty fields") << kv::ReportHeader{} << headerItems({}, {}, {}, {});

    const kv::ReportHeader typical{QStringLiteral("17"), QStringLiteral("Сталкер: Тень"),
                                   QStringLiteral("Иван Петров"), QStringLiteral("15.12.2026")};
    QTest::newRow("cyrillic fields")
        << typical << headerItems(typical.number, typical.game, typical.tester, typical.date);

    // Tags, an ampersand and double quotes in the fields are expected back unescaped, unlike in
    // imageSource(), where the last two become entities.
    const kv::ReportHeader markup{QStringLiteral("<i>3</i>"), QStringLiteral("Игра <b>Жук</b> & \"Ко\""),
                                  QStringLiteral("<u>Я</u>"), QStringLiteral("вчера <br>")};
    QTest::newRow("mark-up reaches the page unchanged")
        << markup << headerItems(markup.number, markup.game, markup.tester, markup.date);
}

void TestReportBlocks::header()
{
    QFETCH(kv::ReportHeader, fields);
    QFETCH(QStringList, items);

    const QByteArray block = kv::ReportBlocks::header(fields);
    QCOMPARE(block, lines(items));
    QCOMPARE(block.count("\r\n"), 9);
    QVERIFY(block.endsWith("\r\n"));
    // Counts the size apart from lines(): the bytes of the nine items plus two for each line end,
    // 9 * 2 = 18. A stray byte or a letter encoded as two would show here.
    qsizetype itemBytes = 0;
    for (const QString &item : items)
        itemBytes += cp1251(item).size();
    QCOMPARE(block.size(), itemBytes + 18);
    QVERIFY(block.contains("\xB9 ")); // the numero sign is one byte
}

// The source and the clip are given in the form they take inside the attributes, already encoded;
// bug() is expected to copy them and not encode them again. The description's text is copied too,
// except for characters the code page lacks.
void TestReportBlocks::bug_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("severity");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QByteArray>("block");

    const QByteArray headingRow = cp1251(QStringLiteral(
        "<tr><th style=\"text-align: center;\" colspan=\"2\">Баг № 7-1</th></tr>\r\n"));
    // The two line breaks belong to the label, not to the description, so they are expected even
    // when the description is empty.
    const QByteArray severityLabel = cp1251(QStringLiteral("<br><br><b>Степень бага:</b> "));

    // Without a picture the img element stays, with an empty src. An empty clip, as in the rows
    // down to the clip ones, leaves out the video and the div around it.
    QTest::newRow("no screenshot")
        << QStringLiteral("Баг № 7-1") << QString() << QStringLiteral("Падает")
        << QStringLiteral("Фатальный баг!")
        << QString() << headingRow + "<tr><td style=\"text-align: center;\"><img src=\"\"></td>\r\n"
                        "<td>\r\n"
               + cp1251(QStringLiteral("Падает")) + severityLabel
               + cp1251(QStringLiteral("Фатальный баг!")) + "\r\n</td></tr>\r\n";

    QTest::newRow("empty description")
        << QStringLiteral("Баг № 7-1") << QStringLiteral("shot 1.png") << QString()
        << QStringLiteral("Я придираюсь")
        << QString() << headingRow + "<tr><td style=\"text-align: center;\"><img src=\"shot 1.png\"></td>\r\n"
                        "<td>\r\n"
               + severityLabel + cp1251(QStringLiteral("Я придираюсь")) + "\r\n</td></tr>\r\n";

    // Line breaks in the description reach the page as plain CR LF; no br elements are put in
    // their place.
    QTest::newRow("three-line description")
        << QStringLiteral("Баг № 7-1") << QStringLiteral("a.png")
        << QStringLiteral("Первая\r\nвторая\r\nтретья") << QStringLiteral("Мелкая ошибка")
        << QString() << headingRow + "<tr><td style=\"text-align: center;\"><img src=\"a.png\"></td>\r\n"
                        "<td>\r\n"
               + cp1251(QStringLiteral("Первая\r\nвторая\r\nтретья")) + severityLabel
               + cp1251(QStringLiteral("Мелкая ошибка")) + "\r\n</td></tr>\r\n";

    // The emoji is U+1F600, 128512 in decimal. It is two units in a QString but must come out as
    // one numeric reference, not as one for each surrogate.
    QTest::newRow("mark-up and characters outside the code page")
        << QStringLiteral("Баг № 7-1") << QString() << QStringLiteral("<b>жирно</b> 😀")
        << QStringLiteral("Надо исправить")
        << QString() << headingRow + "<tr><td style=\"text-align: center;\"><img src=\"\"></td>\r\n"
                        "<td>\r\n"
               + cp1251(QStringLiteral("<b>жирно</b> ")) + "&#128512;" + severityLabel
               + cp1251(QStringLiteral("Надо исправить")) + "\r\n</td></tr>\r\n";

    // A bug with a replay clip: the clip under the picture at its width, the picture as its poster.
    QTest::newRow("clip")
        << QStringLiteral("Баг № 7-1") << QStringLiteral("7-1.png") << QStringLiteral("Падает")
        << QStringLiteral("Фатальный баг!") << QStringLiteral("7-1.mp4")
        << headingRow + "<tr><td style=\"text-align: center;\"><div style=\"display: table; width: 1px; margin: 0 auto;\">"
                        "<img src=\"7-1.png\"><video style=\"display: block; width: 100%;\" controls "
                        "preload=\"metadata\" src=\"7-1.mp4\" poster=\"7-1.png\"></video></div></td>\r\n"
                        "<td>\r\n"
               + cp1251(QStringLiteral("Падает")) + severityLabel
               + cp1251(QStringLiteral("Фатальный баг!")) + "\r\n</td></tr>\r\n";
    // The picture's source is used twice, as src and as poster, and the amp entity and the percent
    // codes must come through both unchanged. A second encoding would turn %20 into %2520.
    QTest::newRow("clip with an encoded name")
        << QStringLiteral("Баг № 7-1") << QStringLiteral("сцена&amp;1.png") << QString()
        << QStringLiteral("Я придираюсь") << QStringLiteral("7-1%20%23.mp4")
        << headingRow
               + cp1251(QStringLiteral("<tr><td style=\"text-align: center;\"><div style=\"display: table; width: 1px; "
                                       "margin: 0 auto;\"><img src=\"сцена&amp;1.png\"><video style=\"display: block; "
                                       "width: 100%;\" controls preload=\"metadata\" src=\"7-1%20%23.mp4\" "
                                       "poster=\"сцена&amp;1.png\"></video></div></td>\r\n<td>\r\n"))
               + severityLabel + cp1251(QStringLiteral("Я придираюсь")) + "\r\n</td></tr>\r\n";
}

void TestReportBlocks::bug()
{
    QFETCH(QString, heading);
    QFETCH(QString, source);
    QFETCH(QString, description);
    QFETCH(QString, severity);
    QFETCH(QString, clip);
    QFETCH(QByteArray, block);

    QCOMPARE(kv::ReportBlocks::bug(heading, source, description, severity, clip), block);
}

void TestReportBlocks::counting_data()
{
    // Severities travel as plain ints, a type Qt Test can already store, and counting() casts them
    // back.
    QTest::addColumn<QList<int>>("severities");
    QTest::addColumn<int>("total");

    QTest::newRow("none") << QList<int>{} << 0;
    // One row for each entry of the program's own table, so a severity added there is tested
    // without a change here.
    for (const kv::SeverityInfo &row : kv::severityTable)
        QTest::newRow(row.key) << QList<int>{int(row.severity)} << 1;
    QTest::newRow("fatal, fatal, nitpick")
        << QList<int>{int(kv::Severity::Fatal), int(kv::Severity::Fatal), int(kv::Severity::Nitpick)} << 3;
}

// Each bug counts once in the total and once in its own severity, in no other.
void TestReportBlocks::counting()
{
    QFETCH(QList<int>, severities);
    QFETCH(int, total);

    kv::ReportCounters c;
    for (int s : severities)
        c.count(kv::Severity(s));
    QCOMPARE(c.bugtotal, total);
    // Goes over the whole table, not just the severities counted, so a bug that also landed in a
    // wrong counter is caught. For fatal, fatal, nitpick the expected values are 2 for fatal, 1
    // for nitpick and 0 for the rest.
    for (const kv::SeverityInfo &row : kv::severityTable)
        QCOMPARE(c.of(row.severity), int(severities.count(int(row.severity))));
}

void TestReportBlocks::closing()
{
    kv::ReportCounters c;
    for (kv::Severity s : {kv::Severity::Fatal, kv::Severity::Fatal, kv::Severity::Nitpick})
        c.count(s);

    // Two fatal bugs and one nitpick make 3 in all, and these are the nonzero figures handed to
    // statisticsLines().
    const QByteArray expected = lines(QStringList{
                                          QStringLiteral("</tbody></table></div>"),
                                          QStringLiteral("<p><b>Статистика:</b><br>"),
                                      }
                                      + statisticsLines({3, 0, 2, 0, 0, 1})
                                      + QStringList{
                                          QStringLiteral("<p align=\"center\">Powered by <a href=\"http://")
                                              + QStringLiteral(KVETCHPAD_HOMEPAGE_HOST)
                                              + QStringLiteral("/kvetchpad.html\">Kvetchpad v1.0</a></p>"),
                                          QStringLiteral("</body>"),
                                          QStringLiteral("</html>"),
                                      });
    QCOMPARE(kv::ReportBlocks::closing(c), expected);

    // Writes the largest 32-bit int straight through the reference that of() returns, to see all
    // ten digits printed. The total isn't raised along with it, so only this one line is looked
    // for, not the whole block.
    c.of(kv::Severity::Fatal) = 2147483647;
    QVERIFY(kv::ReportBlocks::closing(c).contains(cp1251(QStringLiteral("Фатальных багов: 2147483647<br>\r\n"))));
}

void TestReportBlocks::severityTexts()
{
    // Order counts as well as wording, since the lists are compared place by place, from the
    // mildest severity to the fatal one.
    const QStringList expected{QStringLiteral("Я придираюсь"), QStringLiteral("Мелкая ошибка"),
                               QStringLiteral("Надо исправить"), QStringLiteral("Обязательно исправить"),
                               QStringLiteral("Фатальный баг!")};
    QCOMPARE(kv::severityTexts(), expected);
}

void TestReportBlocks::bareFileName_data()
{
    QTest::addColumn<QString>("shotpath");
    QTest::addColumn<QString>("bare");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("absolute path") << QStringLiteral("/home/ivan/shots/bug 1.png")
                                   << QStringLiteral("bug 1.png");
    QTest::newRow("no separator") << QStringLiteral("shot.jpg") << QStringLiteral("shot.jpg");
    QTest::newRow("cyrillic folders") << QStringLiteral("/дом/скрины/жук.bmp")
                                      << QStringLiteral("жук.bmp");
    // Nothing follows the last separator, so the name is empty; the folder's name is not used in
    // its place.
    QTest::newRow("trailing separator") << QStringLiteral("/tmp/") << QString();
#ifndef Q_OS_WIN
    // On Windows a backslash separates folders, so this expectation holds only on other systems,
    // where it may be part of a file name.
    QTest::newRow("backslash is part of the name")
        << QStringLiteral("/tmp/a\\b.png") << QStringLiteral("a\\b.png");
#endif
}

void TestReportBlocks::bareFileName()
{
    QFETCH(QString, shotpath);
    QFETCH(QString, bare);
    QCOMPARE(kv::bareFileName(shotpath), bare);
}

// A name has to survive two readings by the browser: first as a double-quoted HTML attribute, then
// as a relative URL. Ampersands and double quotes become entities for the first; characters that
// the second would drop or take for syntax become percent codes. The rest stays readable.
void TestReportBlocks::imageSource_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("source");

    QTest::newRow("plain") << QStringLiteral("shot.png") << QStringLiteral("shot.png");
    QTest::newRow("blank and cyrillic stay") << QStringLiteral("мой скрин 1.png")
                                             << QStringLiteral("мой скрин 1.png");
    QTest::newRow("ampersand") << QStringLiteral("a&b.png") << QStringLiteral("a&amp;b.png");
    // The file is really called this, so its ampersand is escaped like any other; left alone, the
    // browser would look for a file named "&.png".
    QTest::newRow("entity-like name") << QStringLiteral("&amp;.png")
                                      << QStringLiteral("&amp;amp;.png");
    QTest::newRow("double quote") << QStringLiteral("say \"hi\".png")
                                  << QStringLiteral("say &quot;hi&quot;.png");
    // A bare percent sign could start a code: unescaped, "a%20b.png" in the next row would be
    // looked up as "a b.png".
    QTest::newRow("percent") << QStringLiteral("100%.png") << QStringLiteral("100%25.png");
    QTest::newRow("already percent-encoded") << QStringLiteral("a%20b.png")
                                             << QStringLiteral("a%2520b.png");
    // In a URL these start the fragment and the query, which would cut the file name short.
    QTest::newRow("hash and question mark") << QStringLiteral("#1?.png")
                                            << QStringLiteral("%231%3F.png");
    QTest::newRow("single quote, angle brackets and semicolon stay")
        << QStringLiteral("it's <x>;.png") << QStringLiteral("it's <x>;.png");
    // URL parsing strips blanks at both ends, so those must be encoded, while inner ones survive
    // as they are.
    QTest::newRow("leading blank") << QStringLiteral(" shot.png") << QStringLiteral("%20shot.png");
    QTest::newRow("trailing blank") << QStringLiteral("shot.png ") << QStringLiteral("shot.png%20");
    QTest::newRow("blanks at both ends, inner ones stay")
        << QStringLiteral("  a  b  ") << QStringLiteral("%20%20a  b%20%20");
    // Each blank here is both leading and trailing, yet must be encoded once: three blanks give
    // three codes, not six.
    QTest::newRow("only blanks") << QStringLiteral("   ") << QStringLiteral("%20%20%20");
    // Browsers read a backslash in a web or file address as a slash, which would turn the name
    // into a folder and a file.
    QTest::newRow("backslash") << QStringLiteral("sub\\shot.png")
                               << QStringLiteral("sub%5Cshot.png");
    // URL parsing removes tabs and line breaks even from the middle of an address.
    QTest::newRow("tab, CR, LF, form feed")
        << QStringLiteral("a\tb\rc\nd\fe.png") << QStringLiteral("a%09b%0Dc%0Ad%0Ce.png");
    QTest::newRow("other C0 controls and DEL")
        << QStringLiteral("\u0001\u001B\u001F\u007F.png") << QStringLiteral("%01%1B%1F%7F.png");
    // Percent codes stand for UTF-8 bytes, not for the page's code page: U+0085 becomes the two
    // bytes C2 85.
    QTest::newRow("C1 controls as UTF-8")
        << QStringLiteral("a\u0085\u009F.png") << QStringLiteral("a%C2%85%C2%9F.png");
    // Only ordinary blanks are encoded at the ends; a no-break space isn't stripped by URL
    // parsing.
    QTest::newRow("no-break space stays") << QStringLiteral("\u00A0a\u00A0")
                                          << QStringLiteral("\u00A0a\u00A0");
    QTest::newRow("CJK and emoji stay") << QStringLiteral("截图 😀.png")
                                        << QStringLiteral("截图 😀.png");
    // Letters followed by a colon would be read as a URL scheme, and the name would no longer be
    // relative to the page.
    QTest::newRow("colon ending a scheme")
        << QStringLiteral("file:shot.png") << QStringLiteral("file%3Ashot.png");
    QTest::newRow("drive-letter-like colon") << QStringLiteral("c:shot.png")
                                             << QStringLiteral("c%3Ashot.png");
    // A scheme may hold digits, plus, minus and dots after its first letter, so all of "a+b.c-12"
    // would pass for one. Only the first colon can end a scheme, which is why the second stays.
    QTest::newRow("scheme characters + - .")
        << QStringLiteral("a+b.c-12:30:00.png") << QStringLiteral("a+b.c-12%3A30:00.png");
    // A blank can't be part of a scheme, so this colon is harmless; nor can a scheme begin with a
    // digit or be empty, as in the next two rows.
    QTest::newRow("colon after a blank stays")
        << QStringLiteral("shot 12:30.png") << QStringLiteral("shot 12:30.png");
    QTest::newRow("colon after a leading digit stays")
        << QStringLiteral("12:30.png") << QStringLiteral("12:30.png");
    QTest::newRow("leading colon stays") << QStringLiteral(":x.png") << QStringLiteral(":x.png");
    // The leading blank turns into %20, and a percent sign can't occur in a scheme, so the colon
    // needs no code of its own.
    QTest::newRow("colon after a leading blank stays")
        << QStringLiteral(" a:b.png") << QStringLiteral("%20a:b.png");
}

void TestReportBlocks::imageSource()
{
    QFETCH(QString, name);
    QFETCH(QString, source);
    QCOMPARE(kv::imageSource(name), source);
}

// Runs without an application object, as nothing tested here needs an event loop. The moc file is
// included below because the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_APPLESS_MAIN(TestReportBlocks)
#include "tst_reportblocks.moc"
