/*
 * Checks the text that a bug record yields for a tracker: a one-line subject, a body ending in an
 * id line, and the test that finds that id line again in other text. One helper builds the record,
 * so cases vary just the description and share a fixed list, ordinal and severity. The subject and
 * id cases are data-driven, each row running in a fresh call of its test method.
 */
#include "tracker/TrackedBug.h"

#include <QTest>

using namespace kv;

namespace {

TrackedBug bugWith(const QString &description, int ordinal = 2)
{
    TrackedBug b;
    b.listId = QStringLiteral("0a1b2c3d4e5f");
    b.ordinal = ordinal;
    // Positional: number, game, tester, date. body() prints these under separate labels, so
    // swapped values would still compile but fail there.
    b.list = {QStringLiteral("7"), QStringLiteral("Дальний рубеж"), QStringLiteral("Аня"), QStringLiteral("01.02.2026")};
    b.description = description;
    b.severity = Severity::Serious;
    return b;
}

} // namespace

class TestTrackedBug : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void subject_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("subject");
        const QString prefix = QStringLiteral("[7-2] "); // 6 characters: the list's number, not its id
        const QString word9 = QStringLiteral("ааааааааа ");           // 10 with the blank
        QTest::newRow("short") << "Падает при загрузке\nподробности" << prefix + "Падает при загрузке";
        QTest::newRow("blank first lines, tabs") << "\n  \n\tДвери\t не  открываются  " << prefix + "Двери не открываются";
        // With no description the prefix stands alone, without its trailing blank.
        QTest::newRow("empty") << "" << QStringLiteral("[7-2]");
        // 6 + 114 = 120 exactly: kept whole.
        QTest::newRow("exactly at the limit") << word9.repeated(11) + "бббб" << prefix + word9.repeated(11) + "бббб";
        // One more: cut at the last blank that leaves room for the "…".
        QTest::newRow("one over the limit") << word9.repeated(11) + "ббббб"
                                            << prefix + word9.repeated(11).trimmed() + "…";
        // With no blank in the description to cut at, the word itself is split: 6 + 113 + 1 for
        // the "…" = 120.
        QTest::newRow("one long word") << QString(200, u'ж') << prefix + QString(113, u'ж') + "…";
        // A character outside the basic plane counts once and is never split.
        QTest::newRow("emoji at the cut") << QString(112, u'ж') + QStringLiteral("😀😀😀")
                                          << prefix + QString(112, u'ж') + QStringLiteral("😀…");
    }

    void subject()
    {
        QFETCH(QString, description);
        QFETCH(QString, subject);
        const QString got = bugWith(description).subject();
        QCOMPARE(got, subject);
        // Counts code points, not QString's UTF-16 units: an emoji takes two units, so size()
        // would give 121 for the emoji row's 120 characters.
        QVERIFY(got.toUcs4().size() <= 120);
    }

    void body()
    {
        // The two line ends before the "Игра" line are the description's own, kept untrimmed.
        const TrackedBug b = bugWith("Первая строка\nвторая\n\n");
        QCOMPARE(b.body(), QStringLiteral("Первая строка\nвторая\n\n"
                                          "Игра: Дальний рубеж\nТестер: Аня\nДата: 01.02.2026\nСписок: 7\n"
                                          "Степень бага: Обязательно исправить\nKvetchpad: 0a1b2c3d4e5f-2"));
    }

    // The server's "contains" finds 13-21 for 13-2; only the line of its own is the bug's.
    void carriesId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("carries");
        QTest::newRow("own line, CR LF") << "текст\r\n\r\nKvetchpad: 0a1b2c3d4e5f-2" << true;
        QTest::newRow("own line, LF, trailing CR LF") << "a\nKvetchpad: 0a1b2c3d4e5f-2\r\n" << true;
        // Guards against prefix matching: "-21" begins with "-2".
        QTest::newRow("longer ordinal") << "a\r\nKvetchpad: 0a1b2c3d4e5f-21" << false;
        QTest::newRow("quoted in a sentence") << "see Kvetchpad: 0a1b2c3d4e5f-2 there" << false;
        QTest::newRow("other list") << "Kvetchpad: ffa1b2c3d4e5f-2" << false;
    }

    void carriesId()
    {
        QFETCH(QString, text);
        QFETCH(bool, carries);
        QCOMPARE(bugWith({}).carriesId(text), carries);
        // Round trip: the id line body() writes must be one carriesId() accepts, so both must
        // change together.
        QVERIFY(bugWith("x").carriesId(bugWith("x").body()));
    }
};

QTEST_GUILESS_MAIN(TestTrackedBug)
#include "tst_trackedbug.moc"
