#include "widgets/ErrorBoxText.h"
#include "base/Failure.h"
#include "picture/BackgroundPictureLoad.h"
#include "picture/Picture.h"
#include "widgets/DropPanel.h"
#include "widgets/TImage.h"
#include "widgets/TOpenPictureDialog.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ModalHelpers.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

namespace {

const QColor red(220, 20, 20), blue(20, 20, 220), green(20, 200, 20);

bool writePicture(const QString &path, const QColor &colour, const QSize &size = QSize(50, 40))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool shows(const QColor &colour)
{
    const QImage grabbed = Form1->Image1->grab().toImage();
    const QRgb c = grabbed.pixel(grabbed.width() / 2, grabbed.height() / 2);
    return qAbs(qRed(c) - colour.red()) < 30 && qAbs(qGreen(c) - colour.green()) < 30
        && qAbs(qBlue(c) - colour.blue()) < 30;
}

// What the picture layer says about a file it cannot read.
QString loadFailure(const QString &path)
{
    try {
        kv::Picture::load(path);
    } catch (const kv::Failure &failure) {
        return failure.message();
    }
    return QString();
}

enum class Answer { Cancel, Confirm };

void answerDialog(Answer answer, const QString &path)
{
    QTimer::singleShot(0, [answer, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        if (answer == Answer::Confirm) {
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
    });
}

// Presses "Выбрать скриншот" (the handler itself) and answers the dialog, then waits for the
// load as Next does, so that a failure reaches the test; returns the failure's message, empty
// when the pick went through.
QString pick(Answer answer, const QString &path = QString())
{
    answerDialog(answer, path);
    try {
        Form1->Button1Click();
        Form1->awaitScreenshot();
    } catch (const kv::Failure &failure) {
        return failure.message();
    }
    return QString();
}

// Holds the loads of chosen files at their start on the worker until the test lets them go.
// Files not held load at once. What the worker uses is shared with it, so that a test that
// fails half-way leaves nothing behind for the worker to touch.
class HeldReader {
public:
    explicit HeldReader(const QStringList &held) : m_state(std::make_shared<State>())
    {
        Form1->screenshotLoad()->setReader([state = m_state, held](const QString &path) {
            if (held.contains(path)) {
                state->started.release();
                // Only a safety net, so that a failing test cannot hang for ever.
                state->gate.tryAcquire(1, 20000);
                ++state->returned;
            }
            return kv::Picture::load(path);
        });
    }
    ~HeldReader()
    {
        Form1->screenshotLoad()->setReader({});
        m_state->gate.release(100);
    }

    // Waits until a held load is running on the worker.
    bool waitStarted() { return m_state->started.tryAcquire(1, 20000); }
    void letGo() { m_state->gate.release(); }
    // Lets the held load go from another thread once it is running, while this thread waits.
    std::thread letGoWhenStarted()
    {
        return std::thread([state = m_state] {
            state->started.tryAcquire(1, 20000);
            state->gate.release();
        });
    }
    int returned() const { return m_state->returned; }

private:
    struct State {
        QSemaphore started;
        QSemaphore gate;
        std::atomic<int> returned = 0;
    };
    std::shared_ptr<State> m_state;
};

// Returns once every load started before has ended and its result's notice has had its turn:
// the loads run one at a time, in order, so a load started now ends after them.
void settleLoads(const QString &anyFile)
{
    kv::BackgroundPictureLoad *load = Form1->screenshotLoad();
    load->start(anyFile);
    try {
        load->take();
    } catch (const std::exception &) {
    }
    QCoreApplication::processEvents();
}

} // namespace

class TestPicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void cancelBeforeAnyFile();
    void cancelInSameBugRereadsFile();
    void cancelAfterNextTakesPreviousScreenshot();
    void failedLoad_data();
    void failedLoad();
    void buttonShowsFailureInErrorBox();
    void dropActsAsConfirmedChoice();
    void windowAnswersWhileThePickLoads();
    void savedRightAfterThePick_data();
    void savedRightAfterThePick();
    void newestPickWins();
    void newListDropsThePickStillLoading();
    void closingTakesThePickStillLoading();

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    QByteArray report() const;

    QTemporaryDir *m_dir = nullptr;
    QString m_startDir;
};

void TestPicker::initTestCase()
{
    m_startDir = QDir::currentPath();
    createWindows();
    Form2->show();
    Form2->nomer->setText(QStringLiteral("7"));
    Form1->show();
}

void TestPicker::cleanupTestCase()
{
    destroyWindows();
}

// Each case starts as the program does: a new list, the preview visible and empty, and a
// picture dialog that has never confirmed anything.
void TestPicker::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const kv::ReportFile reportFile(QStringLiteral("index.html"));
    reportFile.writeHeader(
        kv::ReportBlocks::header({QStringLiteral("7"), QStringLiteral("Игра"),
                                  QStringLiteral("Тестер"), QStringLiteral("01.01.2027")}));
    Form1->startList(reportFile);
    Form1->bugnomer->setText(QStringLiteral("Баг № 7-1"));
    delete Form1->OpenPictureDialog1;
    Form1->OpenPictureDialog1 = new kv::TOpenPictureDialog(Form1);
    Form1->Image1->setPicture(nullptr);
    Form1->Image1->show();
    Form1->show();
    shotpath.clear();
}

void TestPicker::cleanup()
{
    QDir::setCurrent(m_startDir);
    delete m_dir;
    m_dir = nullptr;
}

QByteArray TestPicker::report() const
{
    QFile f(file(QStringLiteral("index.html")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestPicker::cancelBeforeAnyFile()
{
    Form1->Image1->hide();
    QCOMPARE(pick(Answer::Cancel), QString());
    QVERIFY(Form1->Image1->isVisible());
    QVERIFY(!Form1->Image1->picture());
    QVERIFY(shotpath.isEmpty());
    QVERIFY(Form1->OpenPictureDialog1->FileName().isEmpty());
}

// The file is read afresh: what is on disk at the second press is what shows.
void TestPicker::cancelInSameBugRereadsFile()
{
    const QString shot = file(QStringLiteral("shot.png"));
    QVERIFY(writePicture(shot, red));
    QCOMPARE(pick(Answer::Confirm, shot), QString());
    QCOMPARE(shotpath, shot);
    QVERIFY(shows(red));

    QVERIFY(writePicture(shot, blue));
    QCOMPARE(pick(Answer::Cancel), QString());
    QCOMPARE(shotpath, shot);
    QVERIFY(Form1->Image1->isVisible());
    QVERIFY(shows(blue));
}

void TestPicker::cancelAfterNextTakesPreviousScreenshot()
{
    const QString shot = file(QStringLiteral("first bug.bmp"));
    QVERIFY(writePicture(shot, green));
    QCOMPARE(pick(Answer::Confirm, shot), QString());
    Form1->Button2Click();
    QVERIFY(!Form1->Image1->isVisible());
    QVERIFY(shotpath.isEmpty());

    QCOMPARE(pick(Answer::Cancel), QString());
    QVERIFY(Form1->Image1->isVisible());
    QVERIFY(shows(green));
    QCOMPARE(shotpath, shot);

    const QString heading = Form1->bugnomer->text();
    Form1->Button2Click();
    const QByteArray secondBlock
        = kv::ReportBlocks::bug(heading, kv::imageSource(QStringLiteral("first bug.bmp")),
                                QString(), Form1->stepen->currentText());
    QVERIFY(report().endsWith(secondBlock));
    QCOMPARE(report().count("<img src=\"first bug.bmp\">"), 2);
}

void TestPicker::failedLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("newBug");

    const QByteArray png = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::black);
        image.save(&buffer, "PNG");
        return bytes;
    }();

    for (const bool newBug : {true, false}) {
        const char *when = newBug ? "new bug: " : "same bug: ";
        QTest::addRow("%sextension not in the list", when) << "shot.gif" << png << newBug;
        QTest::addRow("%sno extension", when) << "shot" << png << newBug;
        QTest::addRow("%smissing file", when) << "" << QByteArray() << newBug;
        QTest::addRow("%sPNG named .jpg", when) << "shot.jpg" << png << newBug;
        QTest::addRow("%sdamaged png", when)
            << "shot.png" << QByteArray("\x89PNG\r\n\x1a\n garbage") << newBug;
        QTest::addRow("%stext named .bmp", when) << "shot.bmp" << QByteArray("hello") << newBug;
    }
}

// A pick that fails keeps the bug's screenshot as it was, and the picture area shows that
// screenshot: the earlier pick of the same bug, or nothing on a new bug (never the previous
// bug's picture, which the page would not show). The dialog keeps the failed name, so a cancel
// tries it again.
void TestPicker::failedLoad()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, newBug);

    const QString good = file(QStringLiteral("good.png"));
    QVERIFY(writePicture(good, red));
    QCOMPARE(pick(Answer::Confirm, good), QString());
    const std::shared_ptr<kv::Picture> shown = Form1->Image1->picture();
    if (newBug)
        Form1->Button2Click();
    const QString kept = newBug ? QString() : good;

    const QString bad = file(name.isEmpty() ? QStringLiteral("missing.png") : name);
    if (!name.isEmpty())
        QVERIFY(writeBytes(bad, content));
    const QString expected = loadFailure(bad);
    QVERIFY(!expected.isEmpty());

    QCOMPARE(pick(Answer::Confirm, bad), expected);
    QVERIFY(Form1->Image1->isVisible());
    if (newBug) {
        QVERIFY(!Form1->Image1->picture());
    } else {
        QCOMPARE(Form1->Image1->picture(), shown);
        QVERIFY(shows(red));
    }
    QCOMPARE(shotpath, kept);
    QCOMPARE(Form1->OpenPictureDialog1->FileName(), bad);

    QCOMPARE(pick(Answer::Cancel), expected);
    QCOMPARE(shotpath, kept);
}

// Through the button the failure ends in the error box once the load has failed, and the
// window stays usable.
void TestPicker::buttonShowsFailureInErrorBox()
{
    const QString bad = file(QStringLiteral("notes.txt"));
    QVERIFY(writeBytes(bad, "text"));
    ErrorBoxAnswerer boxes;
    boxes.start();
    answerDialog(Answer::Confirm, bad);
    Form1->Button1->click();
    QTRY_COMPARE(boxes.texts(), QStringList(kv::errorBoxText(loadFailure(bad))));
    QVERIFY(Form1->Image1->isVisible());
    QVERIFY(shotpath.isEmpty());
}

// A file dropped onto the screenshot panel is taken as if it had been confirmed in the dialog.
void TestPicker::dropActsAsConfirmedChoice()
{
    const QString dropped = file(QStringLiteral("dropped.png"));
    QVERIFY(writePicture(dropped, green));
    Form1->Image1->hide();
    Q_EMIT Form1->Panel1->fileDropped(dropped);
    QTRY_COMPARE(shotpath, dropped);
    QVERIFY(Form1->Image1->isVisible());
    QVERIFY(shows(green));
    QCOMPARE(Form1->OpenPictureDialog1->FileName(), dropped);

    QVERIFY(writePicture(dropped, blue));
    QCOMPARE(pick(Answer::Cancel), QString());
    QVERIFY(shows(blue));
    QCOMPARE(shotpath, dropped);

    const QString bad = file(QStringLiteral("dropped.tif"));
    QVERIFY(writeBytes(bad, "II*"));
    QString boxText;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(5);
    Q_EMIT Form1->Panel1->fileDropped(bad);
    QTRY_VERIFY(!boxText.isEmpty());
    QCOMPARE(boxText, kv::errorBoxText(loadFailure(bad)));
    QCOMPARE(shotpath, dropped);
    QVERIFY(shows(blue));
    QCOMPARE(Form1->OpenPictureDialog1->FileName(), bad);
}

// The file loads on a worker: the window handles what comes after the pick while the load is
// still held, and takes the picture once it is let go.
void TestPicker::windowAnswersWhileThePickLoads()
{
    const QString shot = file(QStringLiteral("large.png"));
    QVERIFY(writePicture(shot, red, QSize(3840, 2160)));
    HeldReader reader({shot});
    answerDialog(Answer::Confirm, shot);
    Form1->Button1->click();
    QVERIFY(reader.waitStarted());

    bool handled = false;
    QTimer::singleShot(0, Form1, [&] { handled = true; });
    QTRY_VERIFY(handled);
    QCOMPARE(reader.returned(), 0);
    QVERIFY(Form1->screenshotLoad()->isBusy());
    QVERIFY(shotpath.isEmpty());
    QVERIFY(!Form1->Image1->picture());
    QVERIFY(Form1->Image1->isVisible());

    reader.letGo();
    QTRY_COMPARE(shotpath, shot);
    QVERIFY(shows(red));
    QVERIFY(!Form1->screenshotLoad()->isBusy());
}

void TestPicker::savedRightAfterThePick_data()
{
    QTest::addColumn<bool>("finish");
    QTest::addColumn<bool>("fails");
    QTest::newRow("Next") << false << false;
    QTest::newRow("Finish") << true << false;
    QTest::newRow("Next, the load fails") << false << true;
    QTest::newRow("Finish, the load fails") << true << true;
}

// Next and Finish pressed while the picked file still loads wait for it: the bug is saved with
// the picture just chosen, not the one shown before. A load that fails shows its error box
// instead, saves nothing and leaves the bug with its earlier screenshot, ready to be saved.
void TestPicker::savedRightAfterThePick()
{
    QFETCH(bool, finish);
    QFETCH(bool, fails);
    const QString earlier = file(QStringLiteral("earlier.png"));
    QVERIFY(writePicture(earlier, blue));
    const QString chosen = file(fails ? QStringLiteral("chosen.bmp") : QStringLiteral("chosen.png"));
    if (fails)
        QVERIFY(writeBytes(chosen, "not a bitmap"));
    else
        QVERIFY(writePicture(chosen, red));
    QCOMPARE(pick(Answer::Confirm, earlier), QString());
    const QByteArray before = report();

    HeldReader reader({chosen});
    answerDialog(Answer::Confirm, chosen);
    Form1->Button1->click();
    std::thread letGo = reader.letGoWhenStarted();
    ErrorBoxAnswerer boxes;
    boxes.start();
    const QStringList raised = boxes.raisedBy(finish ? Form1->Button3 : Form1->Button2);
    letGo.join();

    const QString heading = QStringLiteral("Баг № 7-1");
    const auto block = [&](const QString &name) {
        return kv::ReportBlocks::bug(heading, kv::imageSource(name), QString(), Form1->stepen->currentText());
    };
    if (!fails) {
        QCOMPARE(raised, QStringList());
        QVERIFY(report().startsWith(before));
        QVERIFY(report().mid(before.size()).startsWith(block(QStringLiteral("chosen.png"))));
        QCOMPARE(Form1->Tag, finish ? 1 : 2);
        return;
    }
    QCOMPARE(raised, QStringList(kv::errorBoxText(loadFailure(chosen))));
    QCOMPARE(report(), before);
    QCOMPARE(Form1->Tag, 1);
    QCOMPARE(shotpath, earlier);
    QVERIFY(shows(blue));
    QCOMPARE(boxes.raisedBy(finish ? Form1->Button3 : Form1->Button2), QStringList());
    QVERIFY(report().mid(before.size()).startsWith(block(QStringLiteral("earlier.png"))));
}

// A second pick while the first still loads: the second is the bug's screenshot, and the first
// one's result, when it comes, is dropped without a trace.
void TestPicker::newestPickWins()
{
    const QString first = file(QStringLiteral("first.png"));
    const QString second = file(QStringLiteral("second.png"));
    QVERIFY(writePicture(first, blue));
    QVERIFY(writePicture(second, green));
    HeldReader reader({first});
    ErrorBoxAnswerer boxes;
    boxes.start();

    answerDialog(Answer::Confirm, first);
    Form1->Button1->click();
    QVERIFY(reader.waitStarted());
    answerDialog(Answer::Confirm, second);
    Form1->Button1->click();
    // One load at a time: the second starts once the first has ended, so by the time the
    // second is taken the first one's result has had its turn.
    reader.letGo();
    QTRY_COMPARE(shotpath, second);
    QCOMPARE(reader.returned(), 1);
    QVERIFY(shows(green));
    QCOMPARE(boxes.texts(), QStringList());
}

// Create of a new list while a pick still loads: the new list's first bug starts without a
// screenshot, and the old pick never shows.
void TestPicker::newListDropsThePickStillLoading()
{
    const QString shot = file(QStringLiteral("late.png"));
    QVERIFY(writePicture(shot, red));
    HeldReader reader({shot});
    ErrorBoxAnswerer boxes;
    boxes.start();
    answerDialog(Answer::Confirm, shot);
    Form1->Button1->click();
    QVERIFY(reader.waitStarted());

    Form1->startList(kv::ReportFile(QStringLiteral("index.html")));
    QVERIFY(!Form1->screenshotLoad()->isBusy());
    reader.letGo();
    settleLoads(file(QStringLiteral("none.png")));
    QCOMPARE(reader.returned(), 1);
    QVERIFY(shotpath.isEmpty());
    QVERIFY(!Form1->Image1->picture());
    QCOMPARE(boxes.texts(), QStringList());
}

// Closing the window lets the list's folder go: a pick still loading joins the bug first, so
// that what the tester chose is the bug's when the window has closed.
void TestPicker::closingTakesThePickStillLoading()
{
    const QString shot = file(QStringLiteral("closing.png"));
    QVERIFY(writePicture(shot, red));
    HeldReader reader({shot});
    answerDialog(Answer::Confirm, shot);
    Form1->Button1->click();
    std::thread letGo = reader.letGoWhenStarted();
    Form1->close();
    letGo.join();
    QVERIFY(!Form1->isVisible());
    QCOMPARE(shotpath, shot);
    QVERIFY(!Form1->screenshotLoad()->isBusy());
    Form1->show();
    QVERIFY(shows(red));
}

QTEST_MAIN(TestPicker)
#include "tst_picker.moc"
