/*
 * Runs the program from start to finish in a forked child, once for each way of ending it, and
 * then looks at what is left in its folder. The parent prepares a temporary folder, perhaps with
 * an old index.html, and the child makes it the current folder, starts the program and presses
 * buttons from timers. The two sides share nothing but that folder and the child's exit status,
 * where 91, 93 and 94 report particular failures. The parent reads the report after the child has
 * ended.
 */
#include "widgets/SpeedButton.h"
#include "report/ReportBlocks.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

#include "ScreenshotFiles.h"
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

// Whole runs of the program, each in a child process: ending the program ends the process.
class TstApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endingTheProgram_data();
    void endingTheProgram();
};

namespace {

// Not a page the program would write, so that any rewriting, truncation or addition shows up in a
// byte comparison.
const QByteArray oldReport = "an earlier list\r\n";

// Schedules `then` for when the bug entry window is up, then presses Create.
void createThen(std::function<void()> then)
{
    // The timer is queued before the click because `then` has to run from events handled inside
    // the click: the callers go on at once as if the bug entry window had already been dealt with.
    QTimer::singleShot(0, qApp, then);
    Form2->Button3->click();
}

void perform(const QString &action)
{
    if (action == QLatin1String("Exit")) {
        Form2->Button4->click();
    } else if (action == QLatin1String("close box")) {
        // Closing the native window sends the close through the window system layer, as a close
        // box does, rather than calling the widget directly.
        Form2->windowHandle()->close();
    } else if (action == QLatin1String("Enjoy")) {
        // The panel is shown by hand, so this run presses Button1 without having made a list.
        Form2->endpanel->show();
        Form2->Button1->click();
    } else if (action == QLatin1String("help, then Exit")) {
        // Queued first for the same reason as in createThen: Form4 must be closed from within the
        // click that opens it, before Exit is pressed.
        QTimer::singleShot(0, qApp, [] { Form4->close(); });
        Form2->SpeedButton1->click();
        Form2->Button4->click();
    } else if (action == QLatin1String("list left open, then Exit")) {
        // The parent builds its expected header from the same number, 12.
        Form2->nomer->setText(QStringLiteral("12"));
        createThen([] { Form1->windowHandle()->close(); });
        Form2->Button4->click();
    } else if (action == QLatin1String("finished list, then Enjoy")) {
        Form2->nomer->setText(QStringLiteral("12"));
        createThen([] { Form1->Button3->click(); });
        // A QVERIFY in the child would not reach the parent's results, so the failure travels as
        // an exit status.
        if (!Form2->endpanel->isVisible())
            _exit(94);
        Form2->Button1->click();
    }
}

// The child: the program's own start-up and run, with `action` once the start window is up.
[[noreturn]] void runChild(const QString &dir, const QString &action)
{
    // The parent looks for index.html in this folder, so the child must be there before the
    // program starts.
    if (!QDir::setCurrent(dir))
        _exit(91);
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // earlier.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // declared outside its block.
    int argc = 1;
    char name[] = "kvetchpad";
    char *argv[] = {name, nullptr};
    int code = 92;
    {
        QApplication app(argc, argv);
        // Only a guard against a run that never ends; the parent reports it as such.
        QTimer::singleShot(120000, qApp, [] { _exit(93); });
        // The callback merely queues the action, so that perform runs from the event loop and not
        // in the middle of runProgram's start-up.
        code = runProgram([action] {
            QTimer::singleShot(0, qApp, [action] { perform(action); });
        });
    }
    // The application is already destroyed here. Using _exit skips the exit handlers and output
    // buffers copied from the parent, and as the child never returns to the test, its copy of
    // QTemporaryDir cannot delete the folder the parent is about to read.
    _exit(code);
}

} // namespace

void TstApp::endingTheProgram_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<QString>("expected"); // "absent", "unchanged", "header", "finished"

    QTest::newRow("Exit before any list") << "Exit" << false << "absent";
    QTest::newRow("Exit with an old report") << "Exit" << true << "unchanged";
    QTest::newRow("close box") << "close box" << true << "unchanged";
    QTest::newRow("Enjoy") << "Enjoy" << true << "unchanged";
    QTest::newRow("help window from the start window, then Exit")
        << "help, then Exit" << true << "unchanged";
    QTest::newRow("bug entry window closed by its close box, then Exit")
        << "list left open, then Exit" << true << "header";
    QTest::newRow("finished list, then Enjoy") << "finished list, then Enjoy" << false
                                               << "finished";
}

void TstApp::endingTheProgram()
{
    QFETCH(QString, action);
    QFETCH(bool, oldFile);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("index.html"));
    if (oldFile) {
        // The file is closed and flushed at the end of this block, before the fork, so the child
        // finds the whole old report.
        QFile file(report);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(oldReport);
    }

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0)
        runChild(dir.path(), action);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal exit, so this comes first; 93 and 94 are
    // then singled out to fail with words before the general comparison with 0.
    QVERIFY2(WIFEXITED(status), "the program died instead of ending");
    QVERIFY2(WEXITSTATUS(status) != 93, "the program did not end");
    QVERIFY2(WEXITSTATUS(status) != 94, "the completion panel did not show");
    QCOMPARE(WEXITSTATUS(status), 0);

    // The child fills in the list number alone, so the other three values are empty.
    const QByteArray header = kv::ReportBlocks::header({QStringLiteral("12"), {}, {}, {}});
    if (expected == QLatin1String("absent")) {
        QVERIFY(!QFileInfo::exists(report));
    } else if (expected == QLatin1String("unchanged")) {
        QCOMPARE(fileBytes(report), oldReport);
    } else if (expected == QLatin1String("header")) {
        // Exact equality shows both that the old report was replaced and that nothing follows the
        // header of a list left open.
        QCOMPARE(fileBytes(report), header);
    } else {
        const QByteArray bytes = fileBytes(report);
        // The text between header and ending is left open; the count catches an ending written
        // twice.
        QVERIFY(bytes.startsWith(header));
        QVERIFY(bytes.endsWith("</body>\r\n</html>\r\n"));
        QCOMPARE(bytes.count("</html>"), 1);
    }
}

// The parent has no application object, which leaves each child free to construct its own after
// the fork.
QTEST_APPLESS_MAIN(TstApp)
#include "tst_app.moc"
