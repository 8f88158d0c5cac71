/*
 * Tests TForm windows and the kv::guarded() wrapper that turns exceptions into error boxes. Before
 * each test a main form with a click-counting button is created and shown; forms made later become
 * its children and are destroyed along with it. Because a modal showing blocks its caller, tests
 * that need one first register a callback through whenModal(), which acts while the window is up
 * and has to close it. The callbacks record what they see in local variables, and the checks
 * follow once the showing has returned.
 */
#include "base/Failure.h"
#include "widgets/Guard.h"
#include "widgets/TForm.h"
#include "ModalHelpers.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Copy of an error box's properties, taken while the box is open so that it can be checked after
// the box has gone. If no box appears, shown stays false and the other members keep their
// defaults.
struct SeenBox {
    bool shown = false;
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::TextFormat format = Qt::AutoText;
};

// Has to be called before the code that opens the box, since that code doesn't continue until the
// box is answered. The callback keeps a reference to seen, so the caller's variable must still
// exist when the box appears.
void catchErrorBox(SeenBox &seen)
{
    whenModal([&seen](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // Some other modal widget leaves seen untouched, so the test then reports that no box was
        // shown.
        if (!box)
            return;
        seen = {true,           box->text(),       box->windowTitle(), box->icon(),
                box->standardButtons(), box->windowModality(), box->textFormat()};
        // Comes last: answering the box ends its modal loop and lets the code that raised it go
        // on.
        box->button(QMessageBox::Ok)->click();
    });
}

QImage iconImage(const QIcon &icon)
{
    // QImage equality covers size and format as well as pixels, so icons are brought to one size
    // and one format before they are compared.
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TstTForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void frames_data();
    void frames();
    void laterWindowsAreOwnedByTheMainWindow();
    void desktopCentre_data();
    void desktopCentre();
    void onlyTheFirstShowingIsCentred_data();
    void onlyTheFirstShowingIsCentred();
    void laidOutWindowKeepsItsPlace();

    void modalShowing_data();
    void modalShowing();
    void nestedModalShowings();

    void guardShowsErrorBox_data();
    void guardShowsErrorBox();
    void failureInModalWindowLeavesItShown();

private:
    // Owns the main form, and through it each form a test creates with new; that is why the tests
    // delete nothing themselves.
    std::unique_ptr<TForm> m_main;
    // A child of the main form, so the pointer is good only between init() and cleanup().
    QPushButton *m_mainButton = nullptr;
    int m_mainClicks = 0;
};

void TstTForm::initTestCase()
{
    // A solid red application icon can't be confused with the blank icon that frames() expects on
    // dialogs.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(red));
}

void TstTForm::init()
{
    // Created while no other form exists, which makes it the main form. Tests rely on this order:
    // the forms they create afterwards get it as their parent.
    m_main = std::make_unique<TForm>(TForm::Frame::Single, QStringLiteral("Kvetchpad v1.0"));
    m_main->setClientSize(242, 170);
    m_mainButton = new QPushButton(QStringLiteral("Выход"), m_main.get());
    m_mainButton->setGeometry(136, 136, 97, 25);
    // One test object serves all the test functions, so the count has to start again for each.
    m_mainClicks = 0;
    connect(m_mainButton, &QPushButton::clicked, this, [this] { ++m_mainClicks; });
    m_main->show();
}

void TstTForm::cleanup()
{
    // Also deletes the forms a test left behind, as they are children of this one. mainForm() must
    // be null afterwards, or the form of the next init() could not take its place.
    m_main.reset();
    QVERIFY(!TForm::mainForm());
}

void TstTForm::frames_data()
{
    QTest::addColumn<TForm::Frame>("frame");
    QTest::addColumn<bool>("minimise");
    QTest::addColumn<bool>("maximise");
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<bool>("applicationIcon");

    // Of the three frames only the sizeable one can be resized or maximised, and only the dialog
    // lacks both the minimise button and the application's icon.
    QTest::newRow("single") << TForm::Frame::Single << true << false << true << true;
    QTest::newRow("sizeable") << TForm::Frame::Sizeable << true << true << false << true;
    QTest::newRow("dialog") << TForm::Frame::Dialog << false << false << true << false;
}

void TstTForm::frames()
{
    QFETCH(TForm::Frame, frame);
    QFETCH(bool, minimise);
    QFETCH(bool, maximise);
    QFETCH(bool, fixedSize);
    QFETCH(bool, applicationIcon);

    auto *form = new TForm(frame, QStringLiteral("Kvetchpad v1.0"));
    form->setClientSize(283, 54);
    const Qt::WindowFlags flags = form->windowFlags();

    QVERIFY(form->isWindow());
    QCOMPARE(form->windowTitle(), QStringLiteral("Kvetchpad v1.0"));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(flags.testFlag(Qt::WindowMinimizeButtonHint), minimise);
    QCOMPARE(flags.testFlag(Qt::WindowMaximizeButtonHint), maximise);
    QCOMPARE(form->size(), QSize(283, 54));
    // A fixed size shows as equal minimum and maximum sizes, which leave the window manager no
    // range to resize in.
    QCOMPARE(form->minimumSize() == form->maximumSize(), fixedSize);

    const QImage icon = iconImage(form->windowIcon());
    if (applicationIcon) {
        QCOMPARE(icon, iconImage(QApplication::windowIcon()));
    } else {
        // A blank icon passes whether it yields transparent pixels or an empty image with no
        // pixels to visit.
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                QCOMPARE(qAlpha(icon.pixel(x, y)), 0);
    }
    QVERIFY(!form->isVisible());
}

void TstTForm::laterWindowsAreOwnedByTheMainWindow()
{
    auto *later = new TForm(TForm::Frame::Single, QStringLiteral("Kvetchpad v1.0"));
    QCOMPARE(TForm::mainForm(), m_main.get());
    QVERIFY(!later->isMainForm());
    QCOMPARE(later->parentWidget(), m_main.get());
    QVERIFY(later->isWindow());

    // The native window, and with it the transient parent, can be examined only after showing;
    // until then windowHandle() is null.
    later->show();
    QVERIFY(later->windowHandle());
    QCOMPARE(later->windowHandle()->transientParent(), m_main->windowHandle());
    // X11 window managers learn of the owner (and leave the window off the taskbar) only for
    // dialog-type windows.
    QCOMPARE(later->windowHandle()->type(), Qt::Dialog);
    QCOMPARE(m_main->windowHandle()->type(), Qt::Window);
}

void TstTForm::desktopCentre_data()
{
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("expected");

    // The offscreen desktop is a single 800 x 800 screen.
    QTest::newRow("start window") << QSize(242, 170) << QPoint(279, 315);
    // The spare space is halved and rounded down: (800 - 243) / 2 = 278.5 gives 278, and (800 -
    // 171) / 2 = 314.5 gives 314.
    QTest::newRow("odd remainders dropped") << QSize(243, 171) << QPoint(278, 314);
    QTest::newRow("as large as the desktop") << QSize(800, 800) << QPoint(0, 0);
    QTest::newRow("wider than the desktop") << QSize(801, 100) << QPoint(0, 350);
    // Plain centring would put the top at (800 - 1000) / 2 = -100, out of reach above the screen,
    // so the coordinate stops at 0. The other axis is still centred: (800 - 100) / 2 = 350.
    QTest::newRow("taller than the desktop") << QSize(100, 1000) << QPoint(350, 0);
}

void TstTForm::desktopCentre()
{
    QFETCH(QSize, outer);
    QFETCH(QPoint, expected);
    // The expected positions are worked out for this one desktop size and mean nothing on another.
    if (QGuiApplication::primaryScreen()->virtualGeometry() != QRect(0, 0, 800, 800))
        QSKIP("needs the offscreen platform's single 800 x 800 screen");
    QCOMPARE(TForm::desktopCentre(outer), expected);
}

void TstTForm::onlyTheFirstShowingIsCentred_data()
{
    QTest::addColumn<TForm::Frame>("frame");
    QTest::addColumn<bool>("modal");

    QTest::newRow("single, modeless") << TForm::Frame::Single << false;
    QTest::newRow("single, modal") << TForm::Frame::Single << true;
    QTest::newRow("dialog, modal") << TForm::Frame::Dialog << true;
}

void TstTForm::onlyTheFirstShowingIsCentred()
{
    QFETCH(TForm::Frame, frame);
    QFETCH(bool, modal);

    auto *form = new TForm(frame, QStringLiteral("Kvetchpad v1.0"));
    form->setClientSize(577, 416);
    QPoint firstPlace, secondPlace, thirdPlace;
    const QPoint moved(13, 17);

    // Shows the form once, notes where it stands and only then runs beforeClosing, so a move made
    // there affects the next showing and not the recorded place.
    const auto showOnce = [&](QPoint &place, const std::function<void()> &beforeClosing) {
        if (modal) {
            // Registered ahead of ShowModal(), which returns only after the Close() inside this
            // callback.
            whenModal([&, beforeClosing](QWidget *) {
                place = form->frameGeometry().topLeft();
                beforeClosing();
                form->Close();
            });
            form->ShowModal();
        } else {
            form->show();
            place = form->frameGeometry().topLeft();
            beforeClosing();
            form->hide();
        }
    };

    // The first closing step moves the form away from the centre, so that centring it again later
    // would be noticed.
    showOnce(firstPlace, [&] { form->move(moved); });
    showOnce(secondPlace, [] {});
    showOnce(thirdPlace, [] {});

    // The frame's size is used, not the client size, because it is the outer rectangle that gets
    // centred.
    QCOMPARE(firstPlace, TForm::desktopCentre(form->frameGeometry().size()));
    QCOMPARE(secondPlace, moved);
    QCOMPARE(thirdPlace, moved);
}

void TstTForm::laidOutWindowKeepsItsPlace()
{
    auto *form = new TForm(TForm::Frame::Sizeable, QStringLiteral("Form3"));
    // On an 800 x 800 desktop centring would give x = 331 as well, but y = (800 - 99) / 2 = 350.
    // There the y of 304 is what proves that the laid-out place was kept.
    form->setLaidOutGeometry(QPoint(331, 304), QSize(138, 99));
    form->show();
    QCOMPARE(form->frameGeometry(), QRect(331, 304, 138, 99));
}

void TstTForm::modalShowing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close()") << "Close";
    QTest::newRow("close box") << "close box";
    QTest::newRow("Close() inside one of its handlers") << "handler";
}

void TstTForm::modalShowing()
{
    QFETCH(QString, how);

    auto *form = new TForm(TForm::Frame::Single, QStringLiteral("Kvetchpad v1.0"));
    form->setClientSize(577, 416);
    auto *edit = new QLineEdit(form);
    auto *finish = new QPushButton(QStringLiteral("Закончить"), form);
    finish->setGeometry(8, 8, 97, 25);
    bool handlerFinished = false;
    // Close() ends the modal showing but neither leaves the handler nor destroys the form, so the
    // statements after it still run and may use the form's children.
    connect(finish, &QPushButton::clicked, form, kv::guarded([&] {
        form->Close();
        edit->setText(QStringLiteral("after Close"));
        handlerFinished = true;
    }));

    // blockedClickCounted starts as true so that the test fails if the callback never runs; the
    // other two start as false for the same reason.
    bool modalWhileShown = false, blockedClickCounted = true, returned = false;
    whenModal([&](QWidget *modal) {
        modalWhileShown = modal == form && form->isVisible() && form->isModalShowing();
        // Tries the main window's button while the form is modal. The identical click at the end
        // of the test does count, which shows that this one was blocked and didn't simply miss.
        clickThroughWindow(m_mainButton);
        blockedClickCounted = m_mainClicks != 0;
        edit->setText(QStringLiteral("kept"));
        if (how == QLatin1String("Close"))
            form->Close();
        else if (how == QLatin1String("close box"))
            form->windowHandle()->close();
        else
            clickThroughWindow(finish);
    });
    // Blocks until the callback has closed the form, so the locals captured by reference outlive
    // their use.
    form->ShowModal();
    returned = true;

    QVERIFY(modalWhileShown);
    QVERIFY2(!blockedClickCounted, "the main window took a click during the modal showing");
    QVERIFY(returned);
    QVERIFY(!form->isVisible());
    QVERIFY(!form->isModalShowing());
    QVERIFY(!QApplication::activeModalWidget());
    if (how == QLatin1String("handler")) {
        QVERIFY(handlerFinished);
        // The handler's text, written after Close(), replaces the "kept" set before the click.
        QCOMPARE(edit->text(), QStringLiteral("after Close"));
    } else {
        QCOMPARE(edit->text(), QStringLiteral("kept"));
    }

    // The same click reaches the main window again now.
    clickThroughWindow(m_mainButton);
    QCOMPARE(m_mainClicks, 1);
    QVERIFY(m_main->isVisible());
}

// The showings nest on the call stack: the outer callback clicks help, whose handler runs the
// inner ShowModal(), whose callback closes the inner form. Control then returns to the handler,
// which checks that the outer form is modal again and closes it.
void TstTForm::nestedModalShowings()
{
    auto *outer = new TForm(TForm::Frame::Single, QStringLiteral("Kvetchpad v1.0"));
    outer->setClientSize(577, 416);
    auto *inner = new TForm(TForm::Frame::Dialog, QStringLiteral("Kvetchpad v1.0"));
    inner->setClientSize(283, 54);
    auto *help = new QPushButton(QStringLiteral("?"), outer);
    int outerClicks = 0;

    bool innerModal = false, outerBlocked = false, mainBlocked = false;
    bool outerModalAgain = false, mainStillBlocked = false;
    connect(help, &QPushButton::clicked, outer, kv::guarded([&] {
        ++outerClicks;
        whenModal([&](QWidget *modal) {
            innerModal = modal == inner;
            // With the inner form up, this click must not reach the outer one. Had it done so,
            // outerClicks would be 2.
            clickThroughWindow(help);
            outerBlocked = outerClicks == 1;
            clickThroughWindow(m_mainButton);
            mainBlocked = m_mainClicks == 0;
            inner->windowHandle()->close();
        });
        inner->ShowModal();
        outerModalAgain = QApplication::activeModalWidget() == outer && outer->isVisible();
        // Closing the inner form must hand modality back to the outer form, not release the main
        // window as well.
        clickThroughWindow(m_mainButton);
        mainStillBlocked = m_mainClicks == 0;
        outer->Close();
    }));

    // This click returns only when the handler has finished, by which time both forms have been
    // closed.
    whenModal([&](QWidget *) { help->click(); });
    outer->ShowModal();

    QVERIFY(innerModal);
    QVERIFY(outerBlocked);
    QVERIFY(mainBlocked);
    QVERIFY(outerModalAgain);
    QVERIFY(mainStillBlocked);
    QVERIFY(!inner->isVisible());
    QVERIFY(!outer->isVisible());
    QCOMPARE(outerClicks, 1);
}

void TstTForm::guardShowsErrorBox_data()
{
    QTest::addColumn<std::function<void()>>("failure");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<QString>("text");

    QTest::newRow("no failure") << std::function<void()>([] {}) << false << QString();
    // The guard has to cover several exception types: kv::InOutError, kv::StreamError, plain
    // kv::Failure and, in the last row, an exception of the standard library.
    QTest::newRow("header write refused")
        << std::function<void()>([] { throw kv::InOutError(5); }) << true
        << "File access denied.";
    QTest::newRow("stream error")
        << std::function<void()>([] { throw kv::StreamError::writeError(); }) << true
        << "Stream write error.";
    QTest::newRow("message ending in a period is left alone")
        << std::function<void()>([] { throw kv::Failure(QStringLiteral("Bitmap image is not valid.")); })
        << true << "Bitmap image is not valid.";
    QTest::newRow("message ending in a parenthesis is left alone")
        << std::function<void()>([] { throw kv::Failure(QStringLiteral("JPEG error #42)")); })
        << true << "JPEG error #42)";
    // Ends in a letter, so it gains a period, while its tags and quotes must come through
    // unchanged.
    QTest::newRow("mark-up is shown as it is")
        << std::function<void()>([] { throw kv::Failure(QStringLiteral("<b>Баг</b> & \"путь\" в файле")); })
        << true << "<b>Баг</b> & \"путь\" в файле.";
    // The thrown text has no period and the box adds one. The two rows about endings show when it
    // doesn't: after "." and after ")".
    QTest::newRow("standard exception")
        << std::function<void()>([] { throw std::runtime_error("Out of memory"); }) << true
        << "Out of memory.";
}

void TstTForm::guardShowsErrorBox()
{
    QFETCH(std::function<void()>, failure);
    QFETCH(bool, boxShown);
    QFETCH(QString, text);

    int stepsDone = 0;
    SeenBox seen;
    catchErrorBox(seen);
    // stepsDone tells how far the handler got: 1 if the exception cut it short, 2 if it ran to its
    // end.
    auto handler = kv::guarded([&] {
        stepsDone = 1;
        failure();
        stepsDone = 2;
    });
    // The exception must not escape from this call; if it did, the checks below would not be
    // reached.
    handler();
    QCoreApplication::processEvents();

    QCOMPARE(seen.shown, boxShown);
    QCOMPARE(stepsDone, boxShown ? 1 : 2);
    if (!boxShown)
        return;
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.title, QStringLiteral("Kvetchpad v1.0"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    // With the default AutoText, the "<b>" in the mark-up row could be taken for rich text and
    // vanish from view.
    QCOMPARE(seen.format, Qt::PlainText);
    QVERIFY(m_main->isVisible());
}

void TstTForm::failureInModalWindowLeavesItShown()
{
    auto *form = new TForm(TForm::Frame::Single, QStringLiteral("Kvetchpad v1.0"));
    auto *next = new QPushButton(QStringLiteral("Следующий баг"), form);
    auto *edit = new QLineEdit(form);
    // Changes the edit before throwing, to show that the guard reports the failure but doesn't
    // undo work already done.
    connect(next, &QPushButton::clicked, form, kv::guarded([&] {
        edit->setText(QStringLiteral("before the failure"));
        throw kv::StreamError::readError();
    }));

    SeenBox seen;
    bool stillModal = false;
    whenModal([&](QWidget *) {
        // Registered from inside the form's own callback, because the error box is a second modal
        // window on top of the form and next->click() doesn't return until it is answered.
        catchErrorBox(seen);
        next->click();
        // Once the box has gone, the form must be the active modal widget again, not merely
        // visible.
        stillModal = QApplication::activeModalWidget() == form && form->isVisible();
        // The failure left the form open, so the test has to close it for ShowModal() to return.
        form->Close();
    });
    form->ShowModal();

    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QStringLiteral("Stream read error."));
    QVERIFY(stillModal);
    QCOMPARE(edit->text(), QStringLiteral("before the failure"));
}

QTEST_MAIN(TstTForm)
#include "tst_tform.moc"
