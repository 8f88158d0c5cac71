/*
 * Tests the modal help window `Form4`: its layout, tab order, keys, message boxes and ways of
 * closing. `ShowModal()` and the message boxes block in event loops of their own, so the steps are
 * queued on a zero timer before the blocking call and run inside its loop. `whileHelpShown()` does
 * this for the help window and `watchBox()` for a box above it. The steps record what they see in
 * local variables, and the test slots mostly compare those once the loops have returned. One main
 * window and one `Form4` serve the whole run, so a test has to leave the help window hidden for
 * the next.
 */
#include "ui/Unit4.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <cstdlib>
#include <functional>

namespace {

const QString helpText = QStringLiteral(
    "Программа Kvetchpad очень простая и имеет интуитивно-понятный интерфейс, поэтому справка "
    "к ней не нужна.");

// A click as the window system delivers it: a window blocked by a modal one does not get it.
void clickAt(QWidget *widget)
{
    // The click goes to the native window, so the widget's centre is mapped to window coordinates:
    // the probe button at (8, 8), 75 by 25, has its centre at (37, 12) and is clicked at (45, 20).
    // Sending the event straight to the widget would go round modal blocking. The window must have
    // been shown before, or it has no native handle.
    const QPoint point = widget->mapTo(widget->window(), widget->rect().center());
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {}, point);
}

// A key as the keyboard delivers it: to the window's focused control first.
void pressKey(QWidget *window, int key)
{
    // With no focused child the window itself gets the key.
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, Qt::Key(key));
}

QPushButton *helpButton(const QString &name)
{
    return Form4->findChild<QPushButton *>(name);
}

// What a message box looked like while it was up.
struct SeenBox {
    bool shown = false;
    // Turns null when the box is deleted, which is how `messageBoxes()` learns that it is gone.
    QPointer<QMessageBox> box;
    QString title;
    QString text;
    // Starts at a value other than the expected `NoIcon`, so an unfilled record cannot pass.
    QMessageBox::Icon icon = QMessageBox::Information;
    QStringList buttons;
    bool okIsDefaultAndEscape = false;
    Qt::WindowModality modality = Qt::NonModal;
    QRect frame;
    // Twice the distance between the centres of the button and the box; -1 means no button was
    // measured.
    int okCentreOffset = -1;
    int labelWidth = 0;
    bool labelFits = false;
    bool labelWraps = false;
    int unwrappedWidth = 0;
    bool helpWindowTookClick = false;
};

// Runs `trigger`; if a message box comes up meanwhile, records it and closes it with `close`.
SeenBox watchBox(const std::function<void()> &trigger,
                 const std::function<void(QMessageBox *)> &close)
{
    SeenBox seen;
    bool looked = false;
    // Queued before `trigger` because a box blocks inside it: the timer then fires in the box's
    // own event loop, while the box is up. Without a box the active modal widget is the help
    // window or nothing, the cast gives null and `seen` keeps its defaults.
    QTimer::singleShot(0, Form4, [&] {
        looked = true;
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.shown = true;
        seen.box = box;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            seen.buttons << b->text();
        // The size is tested first, since `constFirst()` must not be called on an empty list.
        seen.okIsDefaultAndEscape = box->buttons().size() == 1
                                    && box->defaultButton() == box->buttons().constFirst()
                                    && box->escapeButton() == box->buttons().constFirst();
        seen.modality = box->windowModality();
        seen.frame = box->frameGeometry();
        if (!box->buttons().isEmpty()) {
            QAbstractButton *ok = box->buttons().constFirst();
            // Doubling avoids halves: in a box 300 wide, a button 80 wide at x = 110 has its
            // centre at 149, as `QRect::center()` rounds down, giving |298 - 300| = 2.
            seen.okCentreOffset = std::abs(ok->mapTo(box, ok->rect().center()).x() * 2
                                           - box->width());
        }
        // `QMessageBox` gives its text label this object name. If the label is not found,
        // `labelFits` stays false and the test fails.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            seen.labelWidth = label->width();
            seen.labelWraps = label->wordWrap();
            seen.labelFits = !label->wordWrap() || label->heightForWidth(label->width())
                                                       <= label->height();
            seen.unwrappedWidth = label->fontMetrics().horizontalAdvance(label->text());
        }

        // Tries the help window's closing button while the box is still up. Either its signal or
        // the help window's disappearance shows that the click got through.
        QSignalSpy cancels(helpButton(QStringLiteral("Button3")), &QPushButton::clicked);
        clickAt(helpButton(QStringLiteral("Button3")));
        seen.helpWindowTookClick = cancels.count() > 0 || !Form4->isVisible();

        // If `close` leaves the box up, `done(0)` ends it, so that `trigger` can return instead of
        // hanging the test.
        close(box);
        if (box->isVisible())
            box->done(0);
    });
    trigger();
    // When no event loop ran inside `trigger`, the timer is still pending and holds references to
    // `seen` and `looked`. It has to run before they go out of scope.
    if (!looked)
        QCoreApplication::processEvents();
    return seen;
}

// Runs `steps` while the help window is shown modally and closes it afterwards if they did not;
// returns once the window below is active again.
void whileHelpShown(const std::function<void()> &steps)
{
    QWidget *below = QApplication::activeWindow();
    bool ran = false;
    QTimer::singleShot(0, Form4, [&] {
        ran = true;
        // `QTRY_COMPARE` returns from the function it stands in when it fails. The inner lambda
        // confines that return, so the help window is still closed below; otherwise `ShowModal()`
        // would go on blocking.
        [&] {
            QTRY_COMPARE(QApplication::activeWindow(), Form4);
            steps();
        }();
        if (Form4->isVisible())
            Form4->Button3->click();
    });
    Form4->ShowModal();
    QVERIFY(ran);
    // Activation comes through events, so this waits for it; the next step can then rely on the
    // window below being active.
    QTRY_COMPARE(QApplication::activeWindow(), below);
}

} // namespace

// Qt Test runs the slots in the order they are declared. `layout()` does not show the help window,
// so `tabOrder()` sees its first showing.
class Unit4Test : public QObject {
    Q_OBJECT

    // The main window the help window is owned by, with a button to tell whether it takes input.
    TForm *mainWindow = nullptr;
    QPushButton *probe = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        mainWindow = new TForm(TForm::Frame::Single, QStringLiteral("Kvetchpad v1.0"));
        mainWindow->setClientSize(242, 170);
        // Owned by `mainWindow`, which deletes it.
        probe = new QPushButton(QStringLiteral("probe"), mainWindow);
        probe->setGeometry(8, 8, 75, 25);
        Form4 = new TForm4;
        mainWindow->show();
        mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainWindow));
    }

    void cleanupTestCase()
    {
        delete Form4;
        Form4 = nullptr;
        delete mainWindow;
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("help") << "Button1" << QStringLiteral("Спрака") << QRect(8, 16, 81, 25);
        QTest::newRow("about") << "Button2" << QStringLiteral("О программе")
                               << QRect(104, 16, 81, 25);
        QTest::newRow("cancel") << "Button3" << QStringLiteral("Отмена") << QRect(200, 16, 75, 25);
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, geometry);
        QCOMPARE(Form4->windowTitle(), QStringLiteral("Kvetchpad v1.0"));
        // The width leaves equal margins: the last button ends at 200 + 75 = 275, 8 short of 283,
        // and the first starts at 8.
        QCOMPARE(Form4->size(), QSize(283, 54));
        QVERIFY(!(Form4->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(Form4->windowFlags() & Qt::WindowMaximizeButtonHint));
        QPushButton *button = helpButton(name);
        QVERIFY(button);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->geometry(), geometry);
        // A default button could take Enter from outside, while `keyboard()` expects it to act on
        // the focused button only.
        QVERIFY(!button->isDefault());
    }

    // The first showing starts on "Спрака"; Tab walks the buttons in their order and round.
    void tabOrder()
    {
        QStringList visited;
        whileHelpShown([&] {
            // Four rounds for three buttons, so the last entry shows the wrap back to the first.
            // The name is noted before Tab moves the focus.
            for (int i = 0; i < 4; ++i) {
                visited << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                        : QString());
                pressKey(Form4, Qt::Key_Tab);
            }
        });
        QCOMPARE(visited, QStringList({"Button1", "Button2", "Button3", "Button1"}));
    }

    void keyboard_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("helpStaysShown");
        // `boxText` is compared only in rows where a box is expected.
        QTest::newRow("Esc") << "Button1" << int(Qt::Key_Escape) << false << QString() << true;
        QTest::newRow("Esc on cancel") << "Button3" << int(Qt::Key_Escape) << false << QString()
                                       << true;
        QTest::newRow("Enter on help") << "Button1" << int(Qt::Key_Return) << true << helpText
                                       << true;
        QTest::newRow("keypad Enter on about") << "Button2" << int(Qt::Key_Enter) << true
                                               << QString() << true;
        QTest::newRow("space on help") << "Button1" << int(Qt::Key_Space) << true << helpText
                                       << true;
        QTest::newRow("Enter on cancel") << "Button3" << int(Qt::Key_Return) << false << QString()
                                         << false;
        QTest::newRow("space on cancel") << "Button3" << int(Qt::Key_Space) << false << QString()
                                         << false;
    }
    // Keys act on the focused button only: nothing stands in for Esc or Enter.
    void keyboard()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, boxShown);
        QFETCH(QString, boxText);
        QFETCH(bool, helpStaysShown);

        SeenBox seen;
        bool shownAfter = false;
        whileHelpShown([&] {
            // Focus comes first, since `pressKey()` sends the key to whatever control holds it.
            helpButton(focus)->setFocus();
            seen = watchBox([&] { pressKey(Form4, key); },
                            [](QMessageBox *box) { pressKey(box, Qt::Key_Escape); });
            // Read here because `whileHelpShown()` closes a window that is still visible after the
            // steps.
            shownAfter = Form4->isVisible();
        });
        QCOMPARE(seen.shown, boxShown);
        if (boxShown)
            QCOMPARE(seen.text, boxText);
        QCOMPARE(shownAfter, helpStaysShown);
        QVERIFY(!Form4->isVisible());
    }

    void messageBoxes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("closedBy");
        QTest::newRow("help, Esc") << "Button1" << helpText << "Esc";
        QTest::newRow("help, Enter") << "Button1" << helpText << "Enter";
        QTest::newRow("help, OK") << "Button1" << helpText << "OK";
        QTest::newRow("about, Esc") << "Button2" << QString() << "Esc";
        QTest::newRow("about, close box") << "Button2" << QString() << "close box";
    }
    // Every press shows a new box over the help window, which takes no input meanwhile and
    // stays shown after the box is gone.
    void messageBoxes()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        QFETCH(QString, closedBy);

        const auto close = [closedBy](QMessageBox *box) {
            if (closedBy == QLatin1String("Esc"))
                pressKey(box, Qt::Key_Escape);
            else if (closedBy == QLatin1String("Enter"))
                pressKey(box, Qt::Key_Return);
            else if (closedBy == QLatin1String("OK"))
                clickAt(box->buttons().constFirst());
            else
                box->close();
        };
        // The full screen area, not the part left free by panels: the boxes are expected centred
        // on it.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();

        QList<SeenBox> seen;
        QList<bool> helpShownAfter;
        whileHelpShown([&] {
            // Two presses, so that a box which shows only once, or a help window spoilt by the
            // first, is noticed.
            for (int i = 0; i < 2; ++i) {
                seen << watchBox([&] { clickAt(helpButton(button)); }, close);
                helpShownAfter << Form4->isVisible();
            }
        });

        QCOMPARE(seen.size(), 2);
        for (const SeenBox &box : std::as_const(seen)) {
            QVERIFY(box.shown);
            QVERIFY2(!box.box, "the box outlives its closing");
            QCOMPARE(box.title, QStringLiteral("Kvetchpad v1.0"));
            QCOMPARE(box.text, text);
            QCOMPARE(box.icon, QMessageBox::NoIcon);
            QCOMPARE(box.buttons, QStringList({"OK"}));
            QVERIFY(box.okIsDefaultAndEscape);
            // The lower bound rejects the unmeasured -1; the upper one allows for rounding.
            QVERIFY(box.okCentreOffset >= 0 && box.okCentreOffset <= 2);
            QCOMPARE(box.modality, Qt::ApplicationModal);
            // Integer division drops the odd pixel: a frame 401 wide on a screen 1920 wide
            // starting at 0 belongs at x = 759.
            QCOMPARE(box.frame.topLeft(),
                     QPoint(screen.x() + (screen.width() - box.frame.width()) / 2,
                            screen.y() + (screen.height() - box.frame.height()) / 2));
            QVERIFY(box.labelWidth <= screen.width() / 2);
            QVERIFY(box.labelFits);
            // Text wraps exactly when one line would exceed half the screen: at 1920 wide, 960 is
            // the limit, so 700 stays on one line and 1100 wraps.
            QCOMPARE(box.labelWraps, box.unwrappedWidth > screen.width() / 2);
            QVERIFY(!box.helpWindowTookClick);
        }
        QCOMPARE(helpShownAfter, QList<bool>({true, true}));
    }

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Отмена") << "cancel";
        QTest::newRow("close box") << "close box";
    }
    // While shown the help window shuts out the main window; either way of closing it hides
    // it, keeps it for the next showing and gives the main window its input back.
    void closing()
    {
        QFETCH(QString, how);
        QSignalSpy probeClicks(probe, &QPushButton::clicked);
        bool blockedWhileShown = false;
        QPoint shownAt;
        bool ran = false;
        // Queued by hand, not through `whileHelpShown()`, because the closing itself is under test
        // here.
        QTimer::singleShot(0, Form4, [&] {
            ran = true;
            clickAt(probe);
            blockedWhileShown = probeClicks.isEmpty();
            shownAt = Form4->pos();
            if (how == QLatin1String("cancel"))
                clickAt(Form4->Button3);
            else
                Form4->close();
        });
        // `Form4` would keep its old value if closing deleted the window; this pointer would turn
        // null.
        QPointer<TForm4> form(Form4);
        Form4->ShowModal();

        QVERIFY(ran);
        QVERIFY(blockedWhileShown);
        QVERIFY(form);
        QVERIFY(!Form4->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QTRY_COMPARE(QApplication::activeWindow(), mainWindow);
        clickAt(probe);
        // Exactly one click: the earlier, blocked one must not arrive late either.
        QCOMPARE(probeClicks.count(), 1);

        QPoint shownAgainAt;
        whileHelpShown([&] { shownAgainAt = Form4->pos(); });
        // The second showing must come up where the first one was.
        QCOMPARE(shownAgainAt, shownAt);
    }
};

QTEST_MAIN(Unit4Test)
#include "tst_unit4.moc"
