/*
 * Drives the bug entry windows through lists of bugs and compares the index.html they write, byte
 * for byte, with a page spelled out by the helpers here. A test hands its work to createAndWork(),
 * which runs it while the bug window is modal, and reads the report once that window is closed.
 * The windows are made once for the whole run, so what Form1, Form2, counters and shotpath hold
 * outlives a test, and init() resets only a few fields. The report is reached by a relative name,
 * so the current folder decides which file is meant, and init() must have entered a fresh one
 * first. Error boxes are collected by m_boxes, which has to be started before the first click.
 */
#include "picture/Picture.h"
#include "report/DraftFile.h"
#include "widgets/TImage.h"
#include "ui/ReplaySession.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Program.h"

#include "ModalHelpers.h"
#include "ListFlow.h"
#include "PageStatistics.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The expected report is spelled out here, independently of the program's block composition.
QByteArray cp1251(const QString &text)
{
    // A new encoder per call starts with no error recorded, so hasError() speaks of this text
    // alone.
    QStringEncoder encoder("windows-1251");
    const QByteArray bytes = encoder.encode(text);
    // In a build with assertions, a character that has no Windows-1251 byte stops here. Expected
    // text with such characters must be given as ready bytes, as textOutsideCodePageAndMarkUp()
    // does.
    Q_ASSERT(!encoder.hasError());
    return bytes;
}

// Indexed by the item number in Form1->stepen, so the order matters: windowAtStartOfList() checks
// item i against entry i, and bugBlock() looks up its severity here.
const QString severityText[] = {
    QStringLiteral("Я придираюсь"),
    QStringLiteral("Мелкая ошибка"),
    QStringLiteral("Надо исправить"),
    QStringLiteral("Обязательно исправить"),
    QStringLiteral("Фатальный баг!"),
};

const QString game = QStringLiteral("Жуки в лесу");
const QString testerName = QStringLiteral("Иван Петров");
const QString date = QStringLiteral("15.12.2026");

// The number comes as bytes, not as a QString, because it may already hold a character reference
// such as &#8555; that cp1251() could not produce. Line ends are CRLF throughout, and a bare line
// feed would fail the comparison.
QByteArray headerBlock(const QByteArray &number)
{
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
           "<html><head><meta content=\"text/html; charset=Windows-1251\" http-equiv=\"content-type\">\r\n"
           + cp1251(QStringLiteral("<title>Тестирование игры ") + game + QStringLiteral("</title>\r\n"))
           + "</head><body><div style=\"text-align: center;\">\r\n"
           + cp1251(QStringLiteral("<h2>Тестирование игры ") + game + QStringLiteral("</h2>\r\n"))
           + cp1251(QStringLiteral("<h3>Отчет об ошибках № ")) + number + "</h3>\r\n"
           + cp1251(QStringLiteral("<p align=\"left\"><b>Тестер:</b> ") + testerName + QStringLiteral("<br>\r\n"))
           + cp1251(QStringLiteral("<b>Дата:</b> ") + date + QStringLiteral("</p>\r\n"))
           + "<table style=\"text-align: left; width: 100%;\" border=\"1\" cellpadding=\"2\" "
             "cellspacing=\"2\"><tbody>\r\n";
}

// The heading and description go in untouched, so the caller encodes them and writes line breaks
// as CRLF. A bug with no screenshot still has its img tag, with an empty src.
QByteArray bugBlock(const QByteArray &heading, const QByteArray &source,
                    const QByteArray &description, int severity)
{
    return "<tr><th style=\"text-align: center;\" colspan=\"2\">" + heading + "</th></tr>\r\n"
           + "<tr><td style=\"text-align: center;\"><img src=\"" + source + "\"></td>\r\n"
           + "<td>\r\n" + description
           + cp1251(QStringLiteral("<br><br><b>Степень бага:</b> ") + severityText[severity]) + "\r\n"
           + "</td></tr>\r\n";
}

// Number "12" and ordinal 1 give "Баг № 12-1". It serves only numbers that fit the code page,
// since the whole text goes through cp1251().
QByteArray heading(const QString &number, int ordinal)
{
    return cp1251(QStringLiteral("Баг № ") + number + u'-' + QString::number(ordinal));
}

QByteArray closingBlock(const Statistics &s)
{
    // The host macro must expand to a string literal, because it is joined to the literals around
    // it at compile time.
    return cp1251(statisticsText(s))
           + "<p align=\"center\">Powered by <a href=\"http://" KVETCHPAD_HOMEPAGE_HOST
             "/kvetchpad.html\">Kvetchpad v1.0</a></p>\r\n"
             "</body>\r\n"
             "</html>\r\n";
}

// The order is total, ordinary, fatal, serious, minor, nitpick, which is not the order of the
// severity list. Severities 4, 4 and 0 therefore read {3, 0, 2, 0, 0, 1}: three bugs, two of them
// fatal and one a nitpick.
Statistics countersNow()
{
    return {counters.bugtotal,      counters.ordinarycount(), counters.fatalcount(),
            counters.seriouscount(), counters.minorcount(),    counters.nitpickcount()};
}

QByteArray readReport()
{
    QFile file(QStringLiteral("index.html"));
    // QVERIFY returns without a value, so it cannot be used in a function that returns bytes. The
    // marker text makes the caller's comparison fail and tells why.
    if (!file.open(QIODevice::ReadOnly))
        return "<no report>";
    return file.readAll();
}

void writeReport(const QByteArray &bytes)
{
    // Opened without the Text flag, so the CRLF pairs reach the disk as they are. A failed check
    // leaves only this helper, and the calling test goes on.
    QFile file(QStringLiteral("index.html"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Where two byte strings first part, with some context, for a readable failure message.
QByteArray firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    qsizetype at = 0;
    // When one string is the beginning of the other, the loop stops at the shorter one's end, and
    // that length is reported as the place of the difference.
    while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at))
        ++at;
    // A difference at byte 100 is shown from byte 60, one at byte 10 from byte 0; up to 120 bytes
    // are printed from there.
    const qsizetype from = std::max<qsizetype>(0, at - 40);
    // Percent encoding makes line ends visible as %0D%0A and keeps Windows-1251 letters from
    // garbling the console. The characters passed to it stay plain, so the tags can still be read.
    return "at byte " + QByteArray::number(at) + "\n   actual:   "
           + actual.mid(from, 120).toPercentEncoding(" <>/=\"!:;-") + "\n   expected: "
           + expected.mid(from, 120).toPercentEncoding(" <>/=\"!:;-");
}

// A macro rather than a function, so that a failed QVERIFY2 returns from the test or lambda that
// compares and reports its line. Both arguments are evaluated once, which matters for
// readReport().
#define COMPARE_BYTES(actual, expected)                                                        \
    do {                                                                                       \
        const QByteArray a_ = (actual), e_ = (expected);                                       \
        QVERIFY2(a_ == e_, firstDifference(a_, e_).constData());                               \
    } while (false)

QString reportPath()
{
    // Absolute because the error boxes name the file by its full path.
    return QDir::current().absoluteFilePath(QStringLiteral("index.html"));
}

// The report made read-only for the program. Root may write any file, so as root the folder
// and report are handed to an unprivileged user and the program acts as that user meanwhile.
class ReadOnlyReport {
public:
    // The report must exist already, and the object must live only as long as the failing click,
    // since its end restores write access.
    ReadOnlyReport()
    {
        m_asRoot = ::geteuid() == 0;
        const QByteArray report = QFile::encodeName(reportPath());
        const QByteArray folder = QFile::encodeName(QDir::currentPath());
        // A QTemporaryDir folder is open to its owner only, so without the first chown the other
        // user could not even enter it. Owning the report also lets the destructor change its mode
        // back before it returns to root.
        if (m_asRoot) {
            QVERIFY(::chown(folder.constData(), nobody, nobody) == 0);
            QVERIFY(::chown(report.constData(), nobody, nobody) == 0);
        }
        QVERIFY(::chmod(report.constData(), 0444) == 0);
        // Comes after the chown calls, which need root. Only the effective user changes; the real
        // user stays root, and that is what allows the way back.
        if (m_asRoot)
            QVERIFY(::seteuid(nobody) == 0);
    }
    // The cause removed: the report writable again, root again.
    ~ReadOnlyReport()
    {
        (void)::chmod(QFile::encodeName(reportPath()).constData(), 0644);
        // The tests after this one would run as nobody.
        if (m_asRoot && ::seteuid(0) != 0)
            qFatal("could not become root again after the read-only report");
    }

private:
    // Used as the user id and, in chown, as the group id too.
    static constexpr uid_t nobody = 65534;
    bool m_asRoot = false;
};

} // namespace

// A default {} types nothing and keeps the severity as it stands, so such a bug gets the severity
// of the one before it, or the one init() set.
struct BugInput {
    QString typed;        // the description as the tester types it
    int severity = -1;    // the item chosen before the button; -1 leaves the choice alone
};
// Lets the list travel through the test table, where addColumn and QFETCH look it up as a meta
// type.
Q_DECLARE_METATYPE(QList<BugInput>)

struct ExpectedBug {
    // Bytes as they stand in the page: already encoded, with CRLF where the tester pressed Enter.
    QByteArray description;
    int severity;
};
Q_DECLARE_METATYPE(QList<ExpectedBug>)

class TestUnit1 : public QObject {
    Q_OBJECT

private:
    // A pointer, because each test gets its own folder: init() makes it and cleanup() deletes it.
    QTemporaryDir *m_dir = nullptr;
    QString m_startDir;
    ErrorBoxAnswerer m_boxes;

    // Clicks a button and returns the texts of the error boxes it raised.
    QStringList click(QAbstractButton *button)
    {
        // An empty list means that no box came up. Callers join it and compare with an empty
        // string, so that an unexpected box shows its text in the failure message.
        return m_boxes.raisedBy(button);
    }

    // Presses Create in the start window and does the work in the bug entry window while that is
    // shown modally; whatever the work leaves open is closed with the close box.
    void createAndWork(const QString &number, const std::function<void()> &work)
    {
        ::createAndWork(m_boxes, number, work);
    }

private Q_SLOTS:
    void initTestCase()
    {
        createWindows();
        // A child widget counts as visible only while its window is shown, so the later checks of
        // Form2->endpanel depend on this.
        Form2->show();
        m_boxes.start();
        // Taken before init() first changes the folder, so that cleanup() has somewhere to return
        // to.
        m_startDir = QDir::currentPath();
    }

    void cleanupTestCase()
    {
        m_boxes.stop();
        destroyWindows();
    }

    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        // From here on index.html and the screenshots of the test land in the temporary folder.
        QVERIFY(QDir::setCurrent(m_dir->path()));
        // The same three values that headerBlock() writes into the expected page.
        Form2->imya->setText(game);
        Form2->tester->setText(testerName);
        Form2->data->setText(date);
        // Finishing a list shows this panel. Hidden here, it tells whether the list of this very
        // test was finished.
        Form2->endpanel->hide();
        // A new list keeps the severity last chosen; every case here starts from the first one.
        Form1->stepen->setCurrentIndex(2);
    }

    void cleanup()
    {
        // The folder is left before it is deleted, so the process does not stay in a directory
        // that is gone.
        QDir::setCurrent(m_startDir);
        delete m_dir;
        m_dir = nullptr;
    }

    // The state a new list must begin with: ordinal 1, zero counters and no text. The severity is
    // index 2 because init() chose it, and it is not an effect of Create.
    void windowAtStartOfList()
    {
        createAndWork(QStringLiteral("12"), [] {
            QCOMPARE(Form1->bugnomer->text(), QStringLiteral("Баг № 12-1"));
            QCOMPARE(Form1->stepen->count(), 5);
            for (int i = 0; i < 5; ++i)
                QCOMPARE(Form1->stepen->itemText(i), severityText[i]);
            QCOMPARE(Form1->stepen->currentIndex(), 2);
            QVERIFY(!Form1->stepen->isEditable());
            QVERIFY(Form1->opisanie->toPlainText().isEmpty());
            QCOMPARE(Form1->Tag, 1);
            QCOMPARE(countersNow(), Statistics({0, 0, 0, 0, 0, 0}));

            // Tab order: severity, screenshot button, description, Next, Finish.
            QVERIFY(QTest::qWaitForWindowActive(Form1));
            Form1->stepen->setFocus();
            // Starts with the widget after the severity list and ends with the severity list
            // itself, so five Tab presses prove that the order closes into a ring.
            const QList<QWidget *> order{Form1->Button1, Form1->opisanie, Form1->Button2,
                                         Form1->Button3, Form1->stepen};
            for (QWidget *expected : order) {
                // Checked before each key press because keyClick needs a widget, and focusWidget()
                // is null when nothing has the focus.
                QVERIFY(QApplication::focusWidget());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), expected);
            }
        });
    }

    // The preview is shown, empty, when the program starts; a later list starts like a new bug,
    // with the preview hidden and the old picture gone.
    void previewOfFirstAndLaterLists()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(QStringLiteral("shot.png")));
        const kv::ReportFile report(QStringLiteral("index.html"));

        // A form of its own, since the shared Form1 may already have been through a list and could
        // not show the first-list state.
        TForm1 form;
        // The form is never shown, so isVisible() would be false whatever the preview does;
        // isVisibleTo() asks whether it would appear along with the form.
        QVERIFY(form.Image1->isVisibleTo(&form));
        QVERIFY(!form.Image1->picture());
        form.startList(report);
        QVERIFY(form.Image1->isVisibleTo(&form));

        form.Image1->setPicture(kv::Picture::load(QStringLiteral("shot.png")));
        form.startList(report);
        QVERIFY(!form.Image1->isVisibleTo(&form));
        QVERIFY(!form.Image1->picture());
    }

    void labelsShowTheirWholeText()
    {
        // Gives the heading a typical text first, so that the label is measured with what it has
        // to hold.
        Form1->bugnomer->setText(QStringLiteral("Баг № 12-1"));
        const QList<QLabel *> labels = Form1->findChildren<QLabel *>();
        for (const QLabel *label : labels) {
            const QSize needed = label->sizeHint();
            QVERIFY2(label->width() >= needed.width() && label->height() >= needed.height(),
                     qPrintable(label->text()));
        }
    }

    void wholeList_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QList<BugInput>>("bugs");
        QTest::addColumn<QList<ExpectedBug>>("expected");
        QTest::addColumn<Statistics>("statistics");

        // The outer braces hold one default bug, not an empty list: wholeList() sees a single,
        // last bug and clicks Finish at once. The page still gets one block, with no text and
        // severity 2.
        QTest::newRow("finish right after create")
            << QStringLiteral("1") << QList<BugInput>{{}} << QList<ExpectedBug>{{"", 2}}
            << Statistics{1, 1, 0, 0, 0, 0};
        // Three inputs mean two clicks on Next and one on Finish, and each gives a block although
        // nothing was typed.
        QTest::newRow("two nexts with nothing typed")
            << QStringLiteral("2") << QList<BugInput>{{}, {}, {}}
            << QList<ExpectedBug>{{"", 2}, {"", 2}, {"", 2}} << Statistics{3, 3, 0, 0, 0, 0};
        // The second bug leaves the severity alone and is still expected as 4, which pins that
        // Next keeps the choice.
        QTest::newRow("severities 4, 4, 0")
            << QStringLiteral("3")
            << QList<BugInput>{{QStringLiteral("Вылет"), 4},
                               {QStringLiteral("Вылет снова"), -1},
                               {QStringLiteral("Опечатка"), 0}}
            << QList<ExpectedBug>{{cp1251(QStringLiteral("Вылет")), 4},
                                  {cp1251(QStringLiteral("Вылет снова")), 4},
                                  {cp1251(QStringLiteral("Опечатка")), 0}}
            << Statistics{3, 0, 2, 0, 0, 1};
        QTest::newRow("severity changed after next")
            << QStringLiteral("4")
            << QList<BugInput>{{QStringLiteral("Первый"), 3}, {QStringLiteral("Второй"), 1}}
            << QList<ExpectedBug>{{cp1251(QStringLiteral("Первый")), 3},
                                  {cp1251(QStringLiteral("Второй")), 1}}
            << Statistics{2, 0, 0, 1, 1, 0};
        QTest::newRow("three-line description, finished")
            << QStringLiteral("6")
            << QList<BugInput>{{QStringLiteral("Строка один\nСтрока два\nСтрока три"), -1}}
            << QList<ExpectedBug>{
                   {cp1251(QStringLiteral("Строка один\r\nСтрока два\r\nСтрока три")), 2}}
            << Statistics{1, 1, 0, 0, 0, 0};
        // An empty line inside the description must survive as two CRLF pairs in a row. The second
        // bug types nothing and inherits severity 1.
        QTest::newRow("three-line description, then next")
            << QStringLiteral("6")
            << QList<BugInput>{{QStringLiteral("Строка один\n\nСтрока три"), 1}, {}}
            << QList<ExpectedBug>{{cp1251(QStringLiteral("Строка один\r\n\r\nСтрока три")), 1},
                                  {"", 1}}
            << Statistics{2, 0, 0, 0, 2, 0};
        QTest::newRow("number 5")
            << QStringLiteral("5") << QList<BugInput>{{QStringLiteral("a"), -1}, {}}
            << QList<ExpectedBug>{{"a", 2}, {"", 2}} << Statistics{2, 2, 0, 0, 0, 0};
    }

    void wholeList()
    {
        QFETCH(QString, number);
        QFETCH(QList<BugInput>, bugs);
        QFETCH(QList<ExpectedBug>, expected);
        QFETCH(Statistics, statistics);

        // The work fills the whole list, and the page is compared only after the window has
        // closed. A check that fails inside the lambda leaves the lambda only, so the comparisons
        // below still run.
        createAndWork(number, [&] {
            for (qsizetype i = 0; i < bugs.size(); ++i) {
                const BugInput &bug = bugs.at(i);
                if (bug.severity >= 0)
                    Form1->stepen->setCurrentIndex(bug.severity);
                typeText(Form1->opisanie, bug.typed);
                const bool last = i == bugs.size() - 1;
                QCOMPARE(click(last ? Form1->Button3 : Form1->Button2).join(u'\n'), QString());
                if (last)
                    break;
                // i counts from 0 and Next has just moved on by one, so after the first bug (i =
                // 0) the window must stand at ordinal 2.
                QCOMPARE(Form1->Tag, int(i + 2));
                QCOMPARE(Form1->bugnomer->text(),
                         QStringLiteral("Баг № ") + number + u'-' + QString::number(i + 2));
                QVERIFY(Form1->opisanie->toPlainText().isEmpty());
                QVERIFY(!Form1->Image1->isVisible());
            }
        });

        // Built from the expected column alone, never from what the windows hold, so an error in
        // the program cannot leak into the expectation.
        QByteArray report = headerBlock(cp1251(number));
        for (qsizetype i = 0; i < expected.size(); ++i)
            report += bugBlock(heading(number, int(i) + 1), "", expected.at(i).description,
                               expected.at(i).severity);
        report += closingBlock(statistics);
        COMPARE_BYTES(readReport(), report);
        QCOMPARE(countersNow(), statistics);
        QVERIFY(Form2->endpanel->isVisible());
    }

    void nextAfterReportDeleted()
    {
        const QString typed = QStringLiteral("Падает при загрузке");
        createAndWork(QStringLiteral("3"), [&] {
            Form1->stepen->setCurrentIndex(3);
            typeText(Form1->opisanie, typed);
            // What choosing a screenshot leaves behind.
            shotpath = QDir::current().absoluteFilePath(QStringLiteral("shot 1.png"));
            Form1->Image1->show();
            // Kept so that the deleted report can be put back unchanged for the second attempt.
            const QByteArray before = readReport();
            QVERIFY(QFile::remove(QStringLiteral("index.html")));

            QCOMPARE(click(Form1->Button2),
                     QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                                     .arg(reportPath())});
            // A failed Next must change nothing: text, severity, ordinal, preview, screenshot path
            // and counters all stay, so the same click can simply be repeated.
            QCOMPARE(Form1->opisanie->toPlainText(), typed);
            QCOMPARE(Form1->stepen->currentIndex(), 3);
            QCOMPARE(Form1->bugnomer->text(), QStringLiteral("Баг № 3-1"));
            QCOMPARE(Form1->Tag, 1);
            QVERIFY(Form1->Image1->isVisible());
            QCOMPARE(shotpath, QDir::current().absoluteFilePath(QStringLiteral("shot 1.png")));
            QCOMPARE(countersNow(), Statistics({0, 0, 0, 0, 0, 0}));

            writeReport(before);
            QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
            // The restored page grows by exactly one block, so the failed attempt left no trace.
            // Of the absolute path in shotpath only the file name reaches src.
            COMPARE_BYTES(readReport(),
                     before + bugBlock(heading(QStringLiteral("3"), 1), "shot 1.png", cp1251(typed), 3));
            QCOMPARE(Form1->bugnomer->text(), QStringLiteral("Баг № 3-2"));
            QCOMPARE(countersNow(), Statistics({1, 0, 0, 1, 0, 0}));
            QVERIFY(shotpath.isEmpty());
        });
        // The list was closed without Finish, so the panel stays hidden.
        QVERIFY(!Form2->endpanel->isVisible());
    }

    void finishWhereReportCannotBeRewritten()
    {
        createAndWork(QStringLiteral("4"), [&] {
            // Puts one ordinary bug into the report first, so the failing Finish below has a page
            // and counters that it could damage.
            QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
            Form1->stepen->setCurrentIndex(4);
            typeText(Form1->opisanie, QStringLiteral("Второй"));
            const QByteArray before = readReport();
            {
                // The inner block ends the read-only state right after the click, before the retry
                // needs to write.
                ReadOnlyReport readOnly;
                QCOMPARE(click(Form1->Button3),
                         QStringList{QStringLiteral("Cannot create file \"%1\". Permission denied.")
                                         .arg(reportPath())});
            }
            QVERIFY(Form1->isVisible());
            QVERIFY(!Form2->endpanel->isVisible());
            COMPARE_BYTES(readReport(), before);
            // Still only the first bug: the second is not counted while its block could not be
            // written.
            QCOMPARE(countersNow(), Statistics({1, 1, 0, 0, 0, 0}));
            QCOMPARE(Form1->opisanie->toPlainText(), QStringLiteral("Второй"));

            // The same click with the cause removed now writes the second bug and the closing
            // block, and closes the window.
            QCOMPARE(click(Form1->Button3).join(u'\n'), QString());
            QVERIFY(!Form1->isVisible());
        });
        const QByteArray number = "4";
        COMPARE_BYTES(readReport(),
                 headerBlock(number) + bugBlock(heading(QStringLiteral("4"), 1), "", "", 2)
                     + bugBlock(heading(QStringLiteral("4"), 2), "", cp1251(QStringLiteral("Второй")), 4)
                     + closingBlock({2, 1, 1, 0, 0, 0}));
        QVERIFY(Form2->endpanel->isVisible());
    }

    void secondListStartsAfresh()
    {
        createAndWork(QStringLiteral("7"), [this] {
            Form1->stepen->setCurrentIndex(4);
            // The picture lies in a subfolder to show that the page names it "old.png", without
            // "shots/".
            QVERIFY(QDir().mkdir(QStringLiteral("shots")));
            QFile old(QStringLiteral("shots/old.png"));
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
            old.close();
            shotpath = QDir::current().absoluteFilePath(QStringLiteral("shots/old.png"));
            QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
            // Text and a screenshot path that never reach Next. They must be neither in the page
            // of list 7 nor in the window of list 8.
            typeText(Form1->opisanie, QStringLiteral("Недописанный"));
            shotpath = QStringLiteral("/shots/second.png");
            Form1->close();
        });
        // One block and no closing block, because the window was closed without Finish.
        COMPARE_BYTES(readReport(), headerBlock("7") + bugBlock(heading(QStringLiteral("7"), 1),
                                                           "old.png", "", 4));

        // The first list was left open, so Create offers it; "Нет" starts the new one.
        Form2->nomer->setText(QStringLiteral("8"));
        QString question;
        // Set only inside the nested handler, so the check at the end proves that the new list
        // really opened.
        bool ran = false;
        whenModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            question = box->text();
            // Registered before "Нет" is clicked, because that click leads on to the bug window,
            // which is modal itself and must find its handler waiting.
            whenModal([&](QWidget *) {
                ran = Form1->isVisible();
                QCOMPARE(Form1->bugnomer->text(), QStringLiteral("Баг № 8-1"));
                QCOMPARE(Form1->Tag, 1);
                QCOMPARE(countersNow(), Statistics({0, 0, 0, 0, 0, 0}));
                QVERIFY(Form1->opisanie->toPlainText().isEmpty());
                QVERIFY(shotpath.isEmpty());
                QVERIFY(!Form1->Image1->isVisible());
                QVERIFY(!Form1->Image1->picture());
                QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
                QCOMPARE(Form1->bugnomer->text(), QStringLiteral("Баг № 8-2"));
                QCOMPARE(click(Form1->Button3).join(u'\n'), QString());
            });
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QStringLiteral("Нет"))
                    button->click();
            }
        });
        // Opens the question and then the bug window, and the checks below rely on both having
        // been dealt with when it returns.
        QCOMPARE(click(Form2->Button3).join(u'\n'), QString());
        QVERIFY(ran);
        QVERIFY(question.contains(QStringLiteral("№ 7")));
        // Both bugs have severity 4, chosen in list 7: the severity carries over to the new list,
        // while text, picture and counters do not.
        COMPARE_BYTES(readReport(), headerBlock("8") + bugBlock(heading(QStringLiteral("8"), 1), "", "", 4)
                                   + bugBlock(heading(QStringLiteral("8"), 2), "", "", 4)
                                   + closingBlock({2, 0, 2, 0, 0, 0}));
    }

    void textOutsideCodePageAndMarkUp()
    {
        // U+216B (Roman twelve), U+1F600 (a smiling face) and U+6F22 have no Windows-1251 byte;
        // guillemets, the euro sign and the no-break space have one.
        const QString number = QStringLiteral("\u216B");
        createAndWork(number, [&] {
            typeText(Form1->opisanie,
                     QStringLiteral("<b>Падает</b> & «тут» \U0001F600\n€\u00A0\u6F22 <i>x</i>"));
            QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
            QCOMPARE(Form1->bugnomer->text(), QStringLiteral("Баг № \u216B-2"));
            QCOMPARE(click(Form1->Button3).join(u'\n'), QString());
        });
        // U+216B is 8555 in decimal. The window shows the character itself and only the page holds
        // the reference, which is why the headings are put together by hand below instead of by
        // heading().
        const QByteArray ref = "&#8555;";
        // Tags and the ampersand go into the page unescaped. The line feed becomes CRLF, the euro
        // sign and no-break space are the single bytes 88 and A0, and the other two characters
        // become decimal references.
        const QByteArray description = cp1251(QStringLiteral("<b>Падает</b> & «тут» "))
                                       + "&#128512;\r\n" + "\x88\xA0" + "&#28450;"
                                       + " <i>x</i>";
        COMPARE_BYTES(readReport(),
                 headerBlock(ref) + bugBlock(cp1251(QStringLiteral("Баг № ")) + ref + "-1", "",
                                             description, 2)
                     + bugBlock(cp1251(QStringLiteral("Баг № ")) + ref + "-2", "", "", 2)
                     + closingBlock({2, 2, 0, 0, 0, 0}));
    }

    // A clip whose save failed says so on the replay line, in Russian, through the recording's
    // own updates, until the next clip is asked for; a clip that is saved clears it.
    void clipFailureStaysUntilTheNextClip_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        // A message that already begins with "Клип не" is shown as it is, while the other row
        // expects a Russian beginning put before it.
        QTest::newRow("recorder's message") << QStringLiteral("Клип не записан: нет места на диске")
                                           << QStringLiteral("Клип не записан: нет места на диске");
        QTest::newRow("library's message") << QStringLiteral("std::bad_alloc")
                                          << QStringLiteral("Клип не сохранён: std::bad_alloc");
    }

    void clipFailureStaysUntilTheNextClip()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        createAndWork(QStringLiteral("5"), [&] {
            QLabel *line = Form1->replayStatus;
            // The signals are emitted by hand, so the line is tested without any recording
            // running.
            Q_EMIT Form1->replay()->clipFailed(failure);
            // The label holds the text cut to its width, so the expected text is cut the same way.
            // The whole message is looked for in the tooltip.
            QCOMPARE(line->text(), line->fontMetrics().elidedText(shown, Qt::ElideRight, line->width()));
            QVERIFY2(line->toolTip().startsWith(shown), qPrintable(line->toolTip()));
            // An ordinary status update must not wipe the failure away.
            Q_EMIT Form1->replay()->statusChanged();
            QVERIFY2(line->toolTip().startsWith(shown), qPrintable(line->toolTip()));

            // Recording is off, so asking for a clip fails with a reason of its own, which must
            // replace the earlier failure and not be added to it.
            Form1->ClipClick();
            QVERIFY2(line->toolTip().startsWith(QStringLiteral("Клип не сохранён: запись повтора выключена")),
                     qPrintable(line->toolTip()));
            QVERIFY(!line->toolTip().contains(shown));

            // The part file is in place before clipSaved is emitted, under the name that DraftFile
            // derives from the report's name.
            QFile part(QFile::decodeName(kv::DraftFile::clipPartNameFor("index.html")));
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.close();
            Q_EMIT Form1->replay()->clipSaved(QByteArrayLiteral("00"), QImage());
            QVERIFY2(!line->toolTip().contains(QStringLiteral("Клип не")), qPrintable(line->toolTip()));
            QVERIFY(line->toolTip().contains(QStringLiteral("клип в баге")));
            QVERIFY2(!line->text().startsWith(QStringLiteral("Клип не")), qPrintable(line->text()));
        });
    }

    // "клип в баге" belongs to the bug that has the clip: the next bug's line says nothing of
    // it, at once, with no recording to refresh the line; the page has the clip in the first
    // bug's block only.
    void clipNoteGoesWithItsBug()
    {
        createAndWork(QStringLiteral("5"), [&] {
            QLabel *line = Form1->replayStatus;
            // With no recording there are no status updates, so if the note disappears after Next,
            // the step to the next bug removed it.
            QVERIFY(!Form1->replay()->recording());
            QFile part(QFile::decodeName(kv::DraftFile::clipPartNameFor("index.html")));
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.close();
            Q_EMIT Form1->replay()->clipSaved(QByteArrayLiteral("00"), QImage());
            QVERIFY(line->toolTip().contains(QStringLiteral("клип в баге")));
            QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
            QVERIFY2(!line->toolTip().contains(QStringLiteral("клип в баге")), qPrintable(line->toolTip()));
            QVERIFY2(!line->text().contains(QStringLiteral("клип в баге")), qPrintable(line->text()));
            QVERIFY(!Form1->hasClip());
            QCOMPARE(click(Form1->Button3).join(u'\n'), QString());
        });
        const QByteArray page = readReport();
        // Two bugs were written but only one video tag is expected. Its source "5-1.mp4" is made
        // of the list number and the ordinal of the bug that had the clip.
        QCOMPARE(page.count("<video "), 1);
        QVERIFY(page.contains("src=\"5-1.mp4\""));
    }
};

QTEST_MAIN(TestUnit1)
#include "tst_unit1.moc"
