/*
 * Checks that lone CR, lone LF and missing final breaks come out as CR LF however the input is
 * cut. Rows pair an input with its expected output; the test feeds an input whole, then with one
 * cut, then, if it is short, with two. A helper joins what convert() returns for the pieces and
 * what finish() returns once after them, so a break split between pieces and a last line without a
 * break fall under the same comparison.
 */
#include "report/LineBreaks.h"

#include <QtTest>

namespace {

// The converted text of `input` fed in pieces cut at `cuts` (ascending positions).
QByteArray converted(const QByteArray &input, const QList<qsizetype> &cuts, qsizetype pieceSize = 4096)
{
    kv::LineBreaks lineBreaks(pieceSize);
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        // Needs ascending cuts, since a smaller one would give a negative length. Two equal cuts
        // give an empty piece, which must change nothing.
        out += lineBreaks.convert(QByteArrayView(input).sliced(from, cut - from));
        from = cut;
    }
    out += lineBreaks.convert(QByteArrayView(input).sliced(from));
    out += lineBreaks.finish();
    return out;
}

} // namespace

class TestLineBreaks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void convertsWhereverCut_data();
    void convertsWhereverCut();
};

void TestLineBreaks::convertsWhereverCut_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("empty text has no lines") << QByteArray() << QByteArray();
    QTest::newRow("CR LF stays") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("final lone CR") << QByteArray("a\r") << QByteArray("a\r\n");
    QTest::newRow("only CR") << QByteArray("\r") << QByteArray("\r\n");
    QTest::newRow("only LF") << QByteArray("\n") << QByteArray("\r\n");
    QTest::newRow("CR CR") << QByteArray("\r\r") << QByteArray("\r\n\r\n");
    QTest::newRow("no final break") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n");
    QTest::newRow("blank lines stay") << QByteArray("\r\n\r\nx") << QByteArray("\r\n\r\nx\r\n");
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    QTest::newRow("other bytes kept") << QByteArray("\x00\xff\xb9\t\x85\r\n", 7)
                                      << QByteArray("\x00\xff\xb9\t\x85\r\n", 7);

    // Long enough for the checked runs of the unchanged path, with a lone LF past the first run
    // and every kind of break once more near the end.
    QByteArray longInput;
    QByteArray longOutput;
    for (int i = 0; longInput.size() < 2100; ++i) {
        const QByteArray line = QByteArray(40 + i % 7, char('a' + i % 26));
        longInput += line + "\r\n";
        longOutput += line + "\r\n";
    }
    for (const char *odd : {"\n", "\r", "\n\r", "\r\r\n"}) {
        longInput += QByteArray("x") + odd;
        // CR LF has to shrink to one LF first, or its CR would count as a break of its own.
        // "\r\r\n" becomes "\r\n", then "\n\n", then two CR LF.
        longOutput += "x" + QByteArray(odd).replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    }
    // Both texts are still equal up to this line start, so one offset serves both insertions.
    const qsizetype lineStart = longInput.indexOf("\r\n", 1000) + 2;
    longInput.insert(lineStart, '\n');
    longOutput.insert(lineStart, "\r\n");
    QTest::newRow("long text with odd breaks") << longInput << longOutput;
}

// One-piece conversion gives the expected text, and cutting it anywhere, inside CR LF too,
// into two or three pieces gives the same.
void TestLineBreaks::convertsWhereverCut()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);

    QCOMPARE(converted(input, {}), output);
    for (qsizetype cut = 0; cut <= input.size(); ++cut)
        QVERIFY2(converted(input, {cut}) == output, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    // Pairs of cuts grow with the square of the length: 64 bytes give 2145 pairs, the long row
    // would give over two million.
    if (input.size() <= 64) {
        for (qsizetype first = 0; first <= input.size(); ++first) {
            for (qsizetype second = first; second <= input.size(); ++second)
                QVERIFY2(converted(input, {first, second}, 1) == output,
                         qPrintable(QStringLiteral("cut at %1 and %2").arg(first).arg(second)));
        }
    }
}

QTEST_APPLESS_MAIN(TestLineBreaks)
#include "tst_linebreaks.moc"
