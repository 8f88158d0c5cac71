/*
 * Checks when an error message gains a closing period, by comparing the returned text with the
 * expected one for a range of last characters.
 */
#include "widgets/ErrorBoxText.h"

#include <QtTest>

class ErrorBoxTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void periodRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "File access denied" << "File access denied.";
        QTest::newRow("digit") << "I/O error 112" << "I/O error 112.";
        // Other punctuation does not count as an ending, so the colon here and the question mark
        // below still get a period.
        QTest::newRow("colon") << "Reason:" << "Reason:.";
        QTest::newRow("question mark") << "Why?" << "Why?.";
        QTest::newRow("period") << "Done." << "Done.";
        QTest::newRow("exclamation") << "Stop!" << "Stop!";
        QTest::newRow("closing parenthesis") << "Unknown picture file extension (.gif)"
                                             << "Unknown picture file extension (.gif)";
        QTest::newRow("space") << "corrupted data. " << "corrupted data. ";
        QTest::newRow("hyphen") << "a-" << "a-";
        // The endings left alone in these rows lie from space (0x20) to period (0x2E); slash is
        // 0x2F, the first code past them.
        QTest::newRow("slash") << "a/" << "a/.";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("cyrillic letter") << QStringLiteral("Ошибка") << QStringLiteral("Ошибка.");
        // The last QChar is a low surrogate, and the period must follow it without splitting the
        // pair.
        QTest::newRow("emoji") << QStringLiteral("x\U0001F600") << QStringLiteral("x\U0001F600.");
    }
    void periodRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(kv::errorBoxText(message), shown);
    }
};

QTEST_APPLESS_MAIN(ErrorBoxTextTest)
#include "tst_errorboxtext.moc"
