/*
 * Drives the start window Form2, and the windows opened from it, through their real widgets and
 * compares what they show and what they write to index.html. Qt Test runs init before and cleanup
 * after each data row, so a row starts with newly created windows and a temporary working folder,
 * which relative paths refer to. Form1 to Form4 are globals shared with the helpers that create
 * and destroy the windows. A click that opens a modal window does not return until that window
 * closes, so a test hands its callback to whenModal before the click, checks and dismisses the
 * window inside the callback, and compares the captured values afterwards.
 */
#include "base/HeldFolder.h"
#include "widgets/Application.h"
#include "widgets/BoxFrame.h"
#include "widgets/SpeedButton.h"
#include "widgets/TForm.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "report/DraftKeeper.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ModalHelpers.h"
#include "ScreenshotFiles.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives the Windows-1251 bytes of a text, one byte per character, so that expected pieces of the
// report can be searched for in its raw bytes.
QByteArray cp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

// Reads the four header fields in the order in which the tests fill them from fields[0] to
// fields[3]: nomer, imya, tester, data. The result can therefore be compared with such a list as a
// whole.
QStringList fieldTexts()
{
    return {Form2->nomer->text(), Form2->imya->text(), Form2->tester->text(),
            Form2->data->text()};
}

// Turns a name from a data row into the current window. Rows hold names because Qt Test calls the
// _data function before init, and the windows are created anew for each row, so a pointer stored
// there would not point at the window under test. A name that matches none of the three
// comparisons yields Form4.
TForm *formNamed(const QString &name)
{
    if (name == QLatin1String("Form1"))
        return Form1;
    if (name == QLatin1String("Form2"))
        return Form2;
    if (name == QLatin1String("Form3"))
        return Form3;
    return Form4;
}

// Sees the start window close without letting it end the program, which would end every
// later modal showing in this test run too.
class CloseCatcher : public QObject {
public:
    // Set by the first close event and never cleared, so one catcher serves for one observation.
    bool closed = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Events other than Close are passed on, so the window goes on working normally while it
        // is watched.
        if (event->type() != QEvent::Close)
            return false;
        closed = true;
        // Returning true stops the event here: the window never handles the close and stays
        // visible.
        return true;
    }
};

// Answers a question box with "Нет".
void answerNo(QWidget *modal)
{
    // The cast gives null for anything but a message box. QVERIFY then records the failure and
    // leaves this helper only; the calling callback carries on.
    auto *box = qobject_cast<QMessageBox *>(modal);
    QVERIFY(box);
    // The button is found by its caption, so a box without a button of that exact text stays open.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Нет"))
            button->click();
    }
}

} // namespace

class TstUnit2 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startUpShowsOnlyTheStartWindow();
    void completionPanelFillsItselfOnce();
    void windowSet_data();
    void windowSet();
    void spareWindow();
    void controls_data();
    void controls();
    void nothingIsCutOff();
    void tabOrder();
    void completionPanelCoversTheWindow();
    void completionPanelTakesTheKeyboard_data();
    void completionPanelTakesTheKeyboard();

    void create_data();
    void create();
    void createRefusedLeavesEverythingAsItWas();
    void reportFolderGone_data();
    void reportFolderGone();
    void bugEntryWindowReturnsWhereItWasMoved();
    void secondProgramsCreateFailsAtOnce();
    void bugEntryErrorsOpenOverIt();
    void helpButtonShowsHelpWindow();
    void packKey_data();
    void packKey();
    void exitAndEnjoyCloseTheStartWindow_data();
    void exitAndEnjoyCloseTheStartWindow();

private:
    // Made in init and released in cleanup; its destructor deletes the folder with all that a test
    // wrote there.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The folder the run was started in, to which cleanup returns before the temporary one is
    // deleted.
    QString m_previousDir;
};

// Runs once before the first test, so the application set-up is in place before init creates any
// window.
void TstUnit2::initTestCase()
{
    kv::setUpApplication();
    m_previousDir = QDir::currentPath();
}

// The working folder is switched before createWindows, so the windows come into being with the
// temporary folder as the current one. A failed QVERIFY here makes Qt Test skip the test body.
void TstUnit2::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    createWindows();
    Form2->show();
}

// Undoes init in reverse: the windows go first, then the process leaves the temporary folder, and
// only then is the folder deleted, so neither the windows nor the process is left in a folder that
// no longer exists.
void TstUnit2::cleanup()
{
    destroyWindows();
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void TstUnit2::startUpShowsOnlyTheStartWindow()
{
    QWidgetList visible;
    // topLevelWidgets also returns hidden windows, hence the filter; the other forms exist by now,
    // as checked below, but must not show.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            visible << w;
    QCOMPARE(visible, QWidgetList{Form2});
    QCOMPARE(TForm::mainForm(), Form2);
    QVERIFY(Form1 && Form3 && Form4);

    // The start window is centred by its outer frame, not by its client area, and with
    // whole-number division: a frame 242 wide on a desktop 801 wide gives (801 - 242) / 2 = 279.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const QRect frame = Form2->frameGeometry();
    QCOMPARE(frame.topLeft(), QPoint((desktop.width() - frame.width()) / 2,
                                     (desktop.height() - frame.height()) / 2));

    // One taskbar button: every other window belongs to the start window.
    for (TForm *other : {static_cast<TForm *>(Form1), static_cast<TForm *>(Form3),
                         static_cast<TForm *>(Form4)})
        QCOMPARE(other->parentWidget(), Form2);
    QVERIFY(!Form2->endpanel->isVisible());

    QVERIFY(QApplication::windowIcon().availableSizes().contains(QSize(32, 32)));
    // Equal cache keys mean that the window uses the application's very icon, not a second one
    // that merely looks the same.
    QCOMPARE(Form2->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

void TstUnit2::completionPanelFillsItselfOnce()
{
    // Made the way the program starts: nothing in the panel until it first shows.
    TForm2 window;
    // Showing the window must not show the panel with it, or the contents would already be there
    // at the next two checks.
    window.show();
    QVERIFY(!window.Button1);
    QVERIFY(window.endpanel->children().isEmpty());

    window.endpanel->show();
    QVERIFY(window.Button1);
    QCOMPARE(window.Button1->parentWidget(), window.endpanel);
    QVERIFY(window.Button1->isDefault());
    // Keeps the child pointers in order, so that the last comparison notices a child that was
    // added, replaced or moved, which a plain count could miss.
    const QObjectList made = window.endpanel->children();
    QCOMPARE(window.endpanel->findChildren<QLabel *>().size(), 7);

    window.endpanel->hide();
    window.endpanel->show();
    // Calls the filling step directly as well, since a repeated call must leave the existing
    // children alone just as hiding and showing the panel again does.
    window.endpanel->makeContents();
    QCOMPARE(window.endpanel->children(), made);
}

void TstUnit2::windowSet_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("clientSize");

    QTest::newRow("start window") << "Form2" << "Kvetchpad v1.0" << QSize(242, 170);
    QTest::newRow("bug entry window") << "Form1" << "Kvetchpad v1.0" << QSize(577, 416);
    QTest::newRow("help window") << "Form4" << "Kvetchpad v1.0" << QSize(283, 54);
}

// Minimum, maximum and current size must all agree, which is what makes the window impossible to
// resize. size() leaves out the frame, so the rows give client sizes.
void TstUnit2::windowSet()
{
    QFETCH(QString, form);
    QFETCH(QString, caption);
    QFETCH(QSize, clientSize);

    TForm *window = formNamed(form);
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(window->size(), clientSize);
    QCOMPARE(window->minimumSize(), clientSize);
    QCOMPARE(window->maximumSize(), clientSize);
}

// Checks a window that is created but not shown at start-up, so its position and size are those it
// was given, not ones chosen by the desktop.
void TstUnit2::spareWindow()
{
    QCOMPARE(Form3->windowTitle(), QStringLiteral("Form3"));
    QVERIFY(!Form3->isVisible());
    QCOMPARE(Form3->pos(), QPoint(331, 304));
    QCOMPARE(Form3->frameGeometry().size(), QSize(138, 99));
    // Descriptions and their patterns alternate, separated by '|', so this string holds two
    // filters: the pictures and then all files.
    QCOMPARE(Form3->OpenDialog1.Filter,
             QStringLiteral("Графические файлы (*.jpg;*.jpeg;*.bmp;*.png)|*.jpg;*.jpeg;*.bmp;*.png|"
                            "Все файлы|*.*"));
    QCOMPARE(Form3->OpenDialog1.FilterIndex, 0);
}

void TstUnit2::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("laidOut");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");

    // The name serves twice, as the row's tag and as the object name that controls looks up.
    // Rectangles are in the parent's coordinates: x, y, width, height.
    const auto row = [](const char *name, QRect laidOut, const QString &text, int px,
                        bool bold = false) {
        QTest::newRow(name) << QString::fromLatin1(name) << laidOut << text << px << bold;
    };
    row("Label1", {8, 40, 103, 16}, QStringLiteral("Название игры:"), 13);
    row("Label2", {8, 72, 50, 16}, QStringLiteral("Тестер:"), 13);
    row("Label3", {8, 104, 35, 16}, QStringLiteral("Дата:"), 13);
    row("Label4", {8, 8, 78, 16}, QStringLiteral("Баг--лист №"), 13);
    row("SpeedButton1", {200, 98, 33, 33}, QString(), 11);
    row("nomer", {96, 8, 137, 21}, QString(), 11);
    row("imya", {120, 40, 113, 21}, QString(), 11);
    row("tester", {72, 72, 161, 21}, QString(), 11);
    row("data", {56, 104, 129, 21}, QString(), 11);
    row("Button3", {8, 136, 97, 25}, QStringLiteral("Создать баг-лист"), 11);
    row("Button4", {136, 136, 97, 25}, QStringLiteral("Выход"), 11);
    // One pixel less each way than the start window's 242 x 170 client area, which leaves the
    // strip that completionPanelCoversTheWindow allows for.
    row("endpanel", {0, 0, 241, 169}, QString(), 11);
    row("Label5", {32, 8, 176, 16}, QStringLiteral("Баг-лист сформирован!"), 13, true);
    row("Label6", {8, 24, 229, 16}, QStringLiteral("Чтобы просмотреть его, запустите"), 13);
    row("Label7", {64, 40, 97, 16}, QStringLiteral("файл index.html"), 13);
    row("Label8", {8, 64, 231, 13}, QStringLiteral("Вы можете отправить этот баг-лист перевод-"),
        11);
    row("Label9", {18, 80, 214, 13}, QStringLiteral("чику по электронной почте, или загрузить"),
        11);
    row("Label10", {50, 96, 143, 13}, QStringLiteral("его на хостинг в Интернете "), 11);
    row("Button1", {80, 136, 75, 25}, QStringLiteral("Enjoy!"), 11);
}

// Positions as laid out; a label may be wider or taller than laid out, never smaller.
void TstUnit2::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, laidOut);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);

    // findChild searches the whole tree below Form2, so controls nested in another widget are
    // found too; pos() is then relative to that parent, as in the rows.
    auto *control = Form2->findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->pos(), laidOut.topLeft());
    if (qobject_cast<QLabel *>(control)) {
        // Label2, for instance, is laid out as 50 x 16: a width of 54 in another font passes, 49
        // fails.
        QVERIFY(control->width() >= laidOut.width());
        QVERIFY(control->height() >= laidOut.height());
        QCOMPARE(static_cast<QLabel *>(control)->text(), text);
    } else {
        // Controls that are not labels must match the laid-out size exactly. The text is compared
        // only for buttons and line edits, so the empty text in the row for a plain panel is not
        // checked.
        QCOMPARE(control->size(), laidOut.size());
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            QCOMPARE(button->text(), text);
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            QCOMPARE(edit->text(), text);
    }
    QCOMPARE(control->font().pixelSize(), pixelSize);
    QCOMPARE(control->font().bold(), bold);
}

// Measures the texts with the fonts in use here, so a font substituted for the expected one shows
// up as a clipped caption.
void TstUnit2::nothingIsCutOff()
{
    QVERIFY(Form2->Label11->text().startsWith(QStringLiteral("(например, ")));
    QVERIFY(Form2->Label11->text().endsWith(u')'));
    // The text must be longer than its fixed parts alone, so an example really stands between the
    // opening words and the closing bracket.
    QVERIFY(Form2->Label11->text().size() > QStringLiteral("(например, )").size());

    for (QLabel *label : Form2->findChildren<QLabel *>()) {
        const QSize needed = label->fontMetrics().boundingRect(label->text()).size();
        QVERIFY2(label->width() >= needed.width(), qPrintable(label->objectName()));
        // Compares with the full line height of the font and not with the height of this text,
        // which would be smaller for a text without tall or hanging letters.
        QVERIFY2(label->height() >= label->fontMetrics().height(),
                 qPrintable(label->objectName()));
        // A label may grow beyond its laid-out size, but geometry() is in the parent's
        // coordinates, so this catches one that grew over the parent's edge and would be clipped
        // there.
        QVERIFY2(label->parentWidget()->rect().contains(label->geometry()),
                 qPrintable(label->objectName()));
    }
    for (QPushButton *button : Form2->findChildren<QPushButton *>()) {
        // The caption may take the button's width less six pixels: a button 75 wide has room for a
        // text of 69.
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        // Room for the bevel on either side.
        QVERIFY2(button->width() - 6 >= needed, qPrintable(button->objectName()));
    }
}

void TstUnit2::tabOrder()
{
    // Without an active window QApplication::focusWidget() is null and there would be nothing to
    // send the Tab key to.
    QApplication::setActiveWindow(Form2);
    Form2->nomer->setFocus();
    QWidgetList order{QApplication::focusWidget()};
    // Six steps from nomer give seven entries, the last being nomer again, which proves that the
    // order is a closed ring and not just a sequence.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget();
    }
    const QWidgetList expected{Form2->nomer, Form2->imya,    Form2->tester, Form2->data,
                               Form2->Button3, Form2->Button4, Form2->nomer};
    QCOMPARE(order, expected);
    // Explains why the button is missing from the ring: it takes focus neither by Tab nor by a
    // click.
    QCOMPARE(Form2->SpeedButton1->focusPolicy(), Qt::NoFocus);
}

void TstUnit2::completionPanelCoversTheWindow()
{
    Form2->endpanel->show();
    // Everything but a one-pixel strip on the right and at the bottom belongs to the panel.
    for (int y = 0; y < 169; y += 4) {
        // Probes every fourth pixel; the last point is (240, 168), the bottom right pixel of the
        // 241 x 169 panel. childAt returns the innermost visible child, so a label or button
        // inside the panel also counts as the panel.
        for (int x = 0; x < 241; x += 4) {
            QWidget *top = Form2->childAt(x, y);
            QVERIFY2(top == Form2->endpanel || Form2->endpanel->isAncestorOf(top),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
    // The panel has to paint its own background, or the controls beneath it would show through
    // between its labels.
    QVERIFY(Form2->endpanel->autoFillBackground());
}

void TstUnit2::completionPanelTakesTheKeyboard_data()
{
    QTest::addColumn<bool>("keyboardCreate");
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<bool>("presses"); // the key presses "Enjoy!"

    // Crosses the two ways of pressing Create with five keys, ten rows in all. Return, keypad
    // Enter and Space should press the panel's button; the two Tab directions should only try to
    // move the focus.
    for (const bool keyboard : {false, true}) {
        const char *create = keyboard ? "Create by Return" : "Create by mouse";
        QTest::addRow("%s, Return", create) << keyboard << QKeyCombination(Qt::Key_Return) << true;
        QTest::addRow("%s, keypad Enter", create)
            << keyboard << QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter) << true;
        QTest::addRow("%s, Space", create) << keyboard << QKeyCombination(Qt::Key_Space) << true;
        QTest::addRow("%s, Tab", create) << keyboard << QKeyCombination(Qt::Key_Tab) << false;
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
        QTest::addRow("%s, Shift+Tab", create)
            << keyboard << QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab) << false;
    }
}

// After Finish nothing under the panel can be reached: a key that once pressed the covered
// "Создать баг-лист" and cut the finished report back to a new header now reaches "Enjoy!",
// and no covered control takes the focus.
void TstUnit2::completionPanelTakesTheKeyboard()
{
    QFETCH(bool, keyboardCreate);
    QFETCH(QKeyCombination, key);
    QFETCH(bool, presses);

    // The application-wide focus widget exists only while a window of the program is active, and
    // the key presses below are sent to it.
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    Form2->nomer->setText(QStringLiteral("12"));
    // Stands ready before Create is pressed. Finishing the list at once lets Form1 close, after
    // which the press of Create returns and the panel can be examined.
    whenModal([](QWidget *modal) {
        QCOMPARE(modal, Form1);
        Form1->Button3->click();
    });
    if (keyboardCreate) {
        Form2->Button3->setFocus();
        QTest::keyClick(Form2->Button3, Qt::Key_Return);
    } else {
        clickThroughWindow(Form2->Button3);
    }
    QVERIFY(Form2->endpanel->isVisible());
    QVERIFY(!Form1->isVisible());
    // The finished report is kept byte for byte, to be compared once the keys have been pressed.
    const QByteArray finished = fileBytes(QStringLiteral("index.html"));
    QVERIFY(finished.endsWith("</html>\r\n"));

    const QWidgetList covered{Form2->Label1, Form2->Label2, Form2->Label3, Form2->Label4,
                              Form2->SpeedButton1, Form2->nomer, Form2->imya, Form2->tester,
                              Form2->data, Form2->Button3, Form2->Button4};
    // The window's own focusWidget() names the child that gets the focus when the window is
    // active, so it can be checked before activation has come back.
    QCOMPARE(Form2->focusWidget(), Form2->Button1);
    // The start window is active again once the platform has handed activation back.
    QTRY_COMPARE(QApplication::focusWidget(), Form2->Button1);
    QVERIFY(Form2->Button1->isDefault());
    for (QWidget *control : covered)
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));

    // Records each widget that gains the focus, so a covered control that had it only for a moment
    // between two keys is caught as well.
    QWidgetList focused;
    const QMetaObject::Connection watch = connect(
        qApp, &QApplication::focusChanged, this, [&](QWidget *, QWidget *now) { focused << now; });
    // Should a covered control still open the bug entry window, this closes it again.
    QTimer reopened;
    reopened.setSingleShot(true);
    bool bugEntryReopened = false;
    // A modal window opened by one of the keys would block this test in its own event loop. The
    // timer fires inside that loop, notes the modal window and closes Form1, so the test fails
    // instead of hanging.
    connect(&reopened, &QTimer::timeout, [&] {
        bugEntryReopened = QApplication::activeModalWidget() != nullptr;
        if (Form1->isVisible())
            Form1->windowHandle()->close();
    });
    reopened.start(0);
    CloseCatcher enjoyed;
    Form2->installEventFilter(&enjoyed);
    // Up to three presses, so that Tab has several chances to leave the button. The loop ends as
    // soon as the window is asked to close; the catcher keeps it open for the checks that follow.
    for (int i = 0; i < 3 && !enjoyed.closed; ++i)
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    // The focus lambda refers to the local list, while its connection is tied to the test object,
    // which outlives this function. It has to be disconnected here, or a later focus change would
    // write to a list that is gone.
    reopened.stop();
    disconnect(watch);
    Form2->removeEventFilter(&enjoyed);

    QVERIFY(!bugEntryReopened);
    QCOMPARE(fileBytes(QStringLiteral("index.html")), finished);
    for (QWidget *control : covered)
        QVERIFY2(!focused.contains(control), qPrintable(control->objectName()));
    // Both directions count: the pressing keys must have asked the window to close, and the Tab
    // keys must not have.
    QCOMPARE(enjoyed.closed, presses);
    if (!presses)
        QCOMPARE(QApplication::focusWidget(), Form2->Button1);
}

void TstUnit2::create_data()
{
    // The fields stand in the order of fieldTexts. A null oldContent means that no earlier file is
    // made, which create tells by isNull. The heading is made of the number and the first bug's
    // index, so "12" gives "Баг № 12-1" and an empty number "Баг № -1".
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("oldContent");
    QTest::addColumn<QString>("heading");

    QTest::newRow("all fields empty") << QStringList{"", "", "", ""} << QByteArray()
                                      << QStringLiteral("Баг № -1");
    QTest::newRow("number 12") << QStringList{"12", "", "", ""} << QByteArray()
                               << QStringLiteral("Баг № 12-1");
    QTest::newRow("every field, mark-up and an old report")
        << QStringList{QStringLiteral("7а"), QStringLiteral("<i>Игра</i> & Co"),
                       QStringLiteral("Вася"), QStringLiteral("1 марта 2007")}
        << QByteArray(5000, 'x') << QStringLiteral("Баг № 7а-1");
}

void TstUnit2::create()
{
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, oldContent);
    QFETCH(QString, heading);

    if (!oldContent.isNull()) {
        QFile old(QStringLiteral("index.html"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldContent);
    }
    Form2->nomer->setText(fields[0]);
    Form2->imya->setText(fields[1]);
    Form2->tester->setText(fields[2]);
    Form2->data->setText(fields[3]);

    // Starts as true, so the later check also fails if the callback never runs.
    bool shownModally = false, startWindowTookClick = true;
    QString seenHeading;
    QByteArray writtenWhileShown;
    // Runs while the click on Create is still waiting for Form1. What is read here shows that the
    // heading and the header of the report are in place before the user enters anything.
    whenModal([&](QWidget *modal) {
        shownModally = modal == Form1 && Form1->isVisible();
        seenHeading = Form1->bugnomer->text();
        writtenWhileShown = fileBytes(QStringLiteral("index.html"));
        // Tries Exit and Create beneath the modal window. Had Exit been pressed, Form2 would be
        // hidden; had Create been pressed, another modal window could be in front. Either makes
        // startWindowTookClick true.
        clickThroughWindow(Form2->Button4);
        clickThroughWindow(Form2->Button3);
        startWindowTookClick = !Form2->isVisible() || QApplication::activeModalWidget() != Form1;
        Form1->windowHandle()->close();
    });
    Form2->Button3->click();

    QVERIFY(shownModally);
    QCOMPARE(seenHeading, heading);
    QVERIFY2(!startWindowTookClick, "the start window took input during the modal showing");

    // The file is compared with what ReportBlocks builds from the same fields. As that alone would
    // accept any header, the checks after it pin down parts of the text, the encoding and the line
    // count.
    const QByteArray expected = kv::ReportBlocks::header({fields[0], fields[1], fields[2],
                                                          fields[3]});
    QCOMPARE(writtenWhileShown, expected);
    QVERIFY(expected.startsWith(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"));
    QVERIFY(expected.contains(cp1251(QStringLiteral("<title>Тестирование игры ") + fields[1]
                                     + QStringLiteral("</title>\r\n"))));
    // Byte B9 is the "№" sign in Windows-1251, written here as a raw byte between two converted
    // pieces.
    QVERIFY(expected.contains("<h3>" + cp1251(QStringLiteral("Отчет об ошибках ")) + "\xB9 "
                              + cp1251(fields[0]) + "</h3>\r\n"));
    QVERIFY(expected.endsWith("<tbody>\r\n"));
    // Each line of the header ends in CR LF, nine in all, including the one after <tbody>.
    QCOMPARE(expected.count("\r\n"), 9);

    // Back in the start window: fields as they were, nothing more written, no panel.
    QVERIFY(!Form1->isVisible());
    QVERIFY(Form2->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(fieldTexts(), fields);
    QCOMPARE(fileBytes(QStringLiteral("index.html")), expected);
    QVERIFY(!Form2->endpanel->isVisible());
}

void TstUnit2::reportFolderGone_data()
{
    QTest::addColumn<bool>("beforeNext"); // otherwise before Create
    QTest::addColumn<bool>("renamed");    // otherwise removed
    QTest::addColumn<QString>("message"); // %1: the report folder
    const QString removed = QStringLiteral("Папка отчёта \"%1\" больше не существует.");
    const QString moved = QStringLiteral("Папка отчёта \"%1\" перемещена или заменена.");
    // Two moments crossed with two ways of losing the folder. The message depends only on the way
    // it was lost, not on the moment.
    QTest::newRow("removed before Create") << false << false << removed;
    QTest::newRow("renamed before Create") << false << true << moved;
    QTest::newRow("removed before Next") << true << false << removed;
    QTest::newRow("renamed before Next") << true << true << moved;
}

// The working folder, which is the report folder held since start-up, goes away under the
// program: the error box names it, the bug stays on screen, and no report appears anywhere.
void TstUnit2::reportFolderGone()
{
    QFETCH(bool, beforeNext);
    QFETCH(bool, renamed);
    QFETCH(QString, message);

    // The report folder is a subfolder of the temporary one, so it can be renamed or removed while
    // its parent remains to be searched for stray files.
    QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("report")));
    const QString folder = root.filePath(QStringLiteral("report"));
    QVERIFY(QDir::setCurrent(folder));
    std::shared_ptr<const kv::HeldFolder> held;
    // Zero means that the folder was opened. The handle is then given to the start window in place
    // of the one from start-up, as the test has moved to another folder since.
    QCOMPARE(kv::HeldFolder::open(folder, held), 0);
    Form2->setReportFolder(held);
    const auto goAway = [&] {
        // There may be no draft keeper yet, as in the rows where the folder goes before Create,
        // hence the null check.
        if (Form1->draftKeeper())
            Form1->draftKeeper()->flush();
        if (renamed) {
            QVERIFY(root.rename(QStringLiteral("report"), QStringLiteral("renamed")));
        } else {
            QVERIFY(QDir(folder).removeRecursively());
        }
    };

    QStringList boxes;
    QString description;
    // Notes the text of each message box and answers it with OK; a modal window of another kind is
    // left alone.
    const auto answerBoxes = [&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    };
    if (beforeNext) {
        // Create succeeds first and opens Form1, and only then does the folder go. The inner
        // whenModal has to be set before Button2 is clicked, because that click waits for the
        // error box.
        whenModal([&](QWidget *) {
            Form1->opisanie->setPlainText(QStringLiteral("Вылет"));
            goAway();
            whenModal(answerBoxes);
            Form1->Button2->click();
            // Read after the failed step: the typed description must still be there, and Tag must
            // still be 1, so the window has not moved on to the next bug.
            description = Form1->opisanie->toPlainText();
            QCOMPARE(Form1->Tag, 1);
            Form1->close();
        });
    } else {
        goAway();
        whenModal(answerBoxes);
    }
    Form2->Button3->click();

    // Exactly one box, naming the folder by its original path even when it has been renamed.
    QCOMPARE(boxes, QStringList{message.arg(folder)});
    if (beforeNext)
        QCOMPARE(description, QStringLiteral("Вылет"));
    // Hidden entries are listed too, so that a leftover file with a leading dot is noticed. After
    // a removal nothing may remain; after a rename only the renamed folder.
    const QStringList everything = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(everything, renamed ? QStringList{QStringLiteral("renamed")} : QStringList());
    if (renamed) {
        const QStringList inRenamed = QDir(root.filePath(QStringLiteral("renamed")))
                                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Before Next the report had already been begun by Create, so index.html travelled along
        // with the folder; before Create there was nothing to take along.
        QCOMPARE(inRenamed, beforeNext ? QStringList{QStringLiteral("index.html")} : QStringList());
    }
    // A path built from an empty folder name would end up in the root directory.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/index.html")));
    // Leaves the folder that was renamed or removed and returns to the one that init had set.
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TstUnit2::createRefusedLeavesEverythingAsItWas()
{
    // A folder by the name of the report makes opening it for writing fail, without relying on
    // file permissions.
    QVERIFY(QDir().mkdir(QStringLiteral("index.html")));
    const QStringList fields{"3", QStringLiteral("Игра"), QStringLiteral("Тестер"), "1.1.2007"};
    Form2->nomer->setText(fields[0]);
    Form2->imya->setText(fields[1]);
    Form2->tester->setText(fields[2]);
    Form2->data->setText(fields[3]);

    QString boxText;
    bool bugEntryShown = false;
    // Both kinds of modal window are dismissed, so that the click returns and the checks can
    // report the failure even if Form1 opens by mistake.
    whenModal([&](QWidget *modal) {
        bugEntryShown = Form1->isVisible();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
        } else if (modal) {
            modal->close();
        }
    });
    Form2->Button3->click();

    QCOMPARE(boxText, QStringLiteral("File access denied."));
    QVERIFY(!bugEntryShown);
    QVERIFY(!Form1->isVisible());
    // The heading is still empty, so the refusal came before the bug entry window was prepared.
    QCOMPARE(Form1->bugnomer->text(), QString());
    QCOMPARE(fieldTexts(), fields);
    QVERIFY(QFileInfo(QStringLiteral("index.html")).isDir());
    QVERIFY(Form2->isVisible());

    // Ready for another try once the way is clear.
    QVERIFY(QDir().rmdir(QStringLiteral("index.html")));
    // With the obstacle gone, the same fields must work without being typed again: number 3 gives
    // "Баг № 3-1".
    QString heading;
    whenModal([&](QWidget *modal) {
        if (modal == Form1)
            heading = Form1->bugnomer->text();
        if (modal)
            modal->close();
    });
    Form2->Button3->click();
    QCOMPARE(heading, QStringLiteral("Баг № 3-1"));
    QVERIFY(QFileInfo(QStringLiteral("index.html")).isFile());
}

void TstUnit2::bugEntryWindowReturnsWhereItWasMoved()
{
    QPoint first, second;
    // Chosen by the test as a place to recognise. The first showing is expected at the centre of
    // the desktop, the second here, so the position must survive closing the window.
    const QPoint moved(40, 30);
    whenModal([&](QWidget *) {
        first = Form1->frameGeometry().topLeft();
        Form1->move(moved);
        Form1->windowHandle()->close();
    });
    Form2->Button3->click();
    // The first list was left open, so it is offered again; a new one starts instead.
    whenModal([&](QWidget *question) {
        // Set before the question is answered, because the answer leads on to Form1 and its
        // callback must be ready by then.
        whenModal([&](QWidget *) {
            second = Form1->frameGeometry().topLeft();
            Form1->windowHandle()->close();
        });
        answerNo(question);
    });
    Form2->Button3->click();

    QCOMPARE(first, TForm::desktopCentre(Form1->frameGeometry().size()));
    QCOMPARE(second, moved);
}

// Another program's list holds the folder: Create here fails at once with the text of a file
// another program holds, in a box wide enough for its whole title, and nothing opens. The
// holder lets go a second after the click, which a Create that waited would live to see.
void TstUnit2::secondProgramsCreateFailsAtOnce()
{
    // One pipe carries the child's word that it holds the list, the other keeps the child waiting
    // until the parent lets go. The values of -1 are overwritten by pipe.
    int ready[2] = {-1, -1}, release[2] = {-1, -1};
    QCOMPARE(::pipe(ready), 0);
    QCOMPARE(::pipe(release), 0);
    // fork copies output that is still buffered; flushing first keeps it from existing in both
    // processes and being printed twice.
    std::fflush(nullptr);
    const pid_t holder = ::fork();
    QVERIFY(holder >= 0);
    // The child claims the list, reports with one byte and then waits in read. It leaves through
    // _exit, so neither the test framework nor the copied Qt objects are wound up in the child.
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        kv::ReportFile list(QDir::current().filePath(QStringLiteral("index.html")));
        list.claimList();
        char byte = 'y';
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(1);
        ::_exit(::read(release[0], &byte, 1) < 0 ? 1 : 0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    // Waits until the list is really claimed. The parent has closed its own writing end, so if the
    // child ends without a word, read returns 0 and the test fails instead of waiting forever.
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);

    // Closing the last writing end makes the child's read return 0, and the child ends. This needs
    // a thread of its own, as the main thread is inside the click at that time.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::close(release[1]);
    });
    QString text, title;
    int width = 0, needed = 0;
    bool bugEntryShown = false;
    whenModal([&](QWidget *modal) {
        bugEntryShown = modal == Form1;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            text = box->text();
            title = box->windowTitle();
            width = box->frameGeometry().width();
            // Taken while the box is open, as are its frame width and title; the box may be gone
            // once the click has returned.
            needed = kv::BoxFrame::widthForTitle(*box);
            box->button(QMessageBox::Ok)->click();
        } else if (modal) {
            modal->close();
        }
    });
    Form2->Button3->click();
    // The thread uses the local pipe array, so it must end before this function does; a thread
    // still joinable at its destruction would end the program.
    letGo.join();
    // Collects the ended child, so that it does not remain as a zombie for the rest of the run.
    QCOMPARE(::waitpid(holder, nullptr, 0), holder);

    QCOMPARE(text, QStringLiteral("I/O error 32."));
    QVERIFY(!bugEntryShown);
    QVERIFY(!QFileInfo::exists(QStringLiteral("index.html")));
    QCOMPARE(title, QStringLiteral("Kvetchpad v1.0"));
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The demanded width must itself be plausible: more than the title in bold type plus 48
    // pixels. Otherwise the next check would pass against too small a number.
    QVERIFY2(needed > QFontMetrics(bold).horizontalAdvance(title) + 48, "no room for the frame's buttons");
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

// A failure in the bug entry window is told over it, whichever window the desktop has active
// (the game's, after the capture key).
void TstUnit2::bugEntryErrorsOpenOverIt()
{
    QWidget *owner = nullptr;
    QString text;
    whenModal([&](QWidget *) {
        // Create has already written the file, so it is replaced by a folder of the same name to
        // make the next write fail.
        QVERIFY(QFile::remove(QStringLiteral("index.html")));
        QVERIFY(QDir().mkdir(QStringLiteral("index.html")));
        // With no active window in the program, a box that took its parent from the active window
        // would have none; the owner check below tells the difference.
        QApplication::setActiveWindow(nullptr);
        whenModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            owner = box->parentWidget();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        Form1->Button2->click();
        // Closes the bug entry window after the error, which lets the outer click on Create
        // return.
        Form1->close();
    });
    Form2->Button3->click();

    QVERIFY(text.startsWith(QStringLiteral("Cannot open file")));
    QCOMPARE(owner, Form1);
}

void TstUnit2::helpButtonShowsHelpWindow()
{
    bool helpModal = false;
    // The flag starts as false and is set only in the callback, so the test fails if the click
    // opens nothing.
    whenModal([&](QWidget *modal) {
        helpModal = modal == Form4 && Form4->isVisible();
        Form4->windowHandle()->close();
    });
    QTest::mouseClick(Form2->SpeedButton1, Qt::LeftButton);
    QVERIFY(helpModal);
    QVERIFY(!Form4->isVisible());
    QVERIFY(Form2->isVisible());
}

void TstUnit2::packKey_data()
{
    QTest::addColumn<bool>("finished");
    QTest::addRow("a finished list, Enjoy! focused") << true;
    QTest::addRow("no list, the number field focused") << false;
}

// Ctrl+Shift+P packs the folder's list and says where the archive went, or why there is none,
// in a box; the page stays as it was, and the key reaches the window from a line edit too.
void TstUnit2::packKey()
{
    // The key is tried from a button on the panel and from a line edit, as a focused child sees a
    // key before its window does.
    QFETCH(bool, finished);
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    const QDir folder(QDir::currentPath());
    // The message for the row without a list, where no index.html has been made; the other row
    // replaces it below.
    QString expected = QStringLiteral("Не удалось прочитать баг-лист \"%1\". Нет такого файла или папки.")
                           .arg(folder.filePath(QStringLiteral("index.html")));
    if (finished) {
        Form2->nomer->setText(QStringLiteral("12"));
        Form2->imya->setText(QStringLiteral("Игра #1"));
        whenModal([](QWidget *) { Form1->Button3->click(); });
        clickThroughWindow(Form2->Button3);
        QVERIFY(Form2->endpanel->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), Form2->Button1);
        // The archive is named after the game and the number with a space between them: "Игра #1"
        // and "12" give "Игра #1 12.zip", in the report's own folder.
        expected = QStringLiteral("Баг-лист упакован для отправки по почте:\n")
                   + folder.filePath(QStringLiteral("Игра #1 12.zip"));
    } else {
        Form2->nomer->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), Form2->nomer);
    }
    // Taken in both rows, so packing may neither change an existing page nor create one where
    // there was none.
    const QByteArray page = fileBytes(QStringLiteral("index.html"));

    QString told;
    whenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        told = box->text();
        box->buttons().constFirst()->click();
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(told, expected);
    QCOMPARE(fileBytes(QStringLiteral("index.html")), page);
    // The folder is searched by pattern, so an archive under another name would be counted too,
    // and a refused packing must leave none behind.
    QCOMPARE(folder.entryList({QStringLiteral("*.zip")}).size(), finished ? 1 : 0);
    QVERIFY(Form2->isVisible());
}

void TstUnit2::exitAndEnjoyCloseTheStartWindow_data()
{
    QTest::addColumn<bool>("enjoy");
    QTest::newRow("Exit") << false;
    QTest::newRow("Enjoy") << true;
}

// That closing the start window ends the program is checked on the whole program elsewhere;
// here: the button closes it and writes nothing.
void TstUnit2::exitAndEnjoyCloseTheStartWindow()
{
    QFETCH(bool, enjoy);
    if (enjoy) {
        // Button1 belongs to the panel, so the panel is brought up before the button is clicked.
        Form2->endpanel->show();
        Form2->Button1->click();
    } else {
        Form2->Button4->click();
    }
    QVERIFY(!Form2->isVisible());
    // Neither button may leave a report behind, since Create was never pressed in this test.
    QVERIFY(!QFileInfo::exists(QStringLiteral("index.html")));
}

// Supplies main with a QApplication and runs the slots of the class. The .moc include below is
// needed because a class with Q_OBJECT is defined in this source file itself, and it has to come
// after the class.
QTEST_MAIN(TstUnit2)
#include "tst_unit2.moc"
