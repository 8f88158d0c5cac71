#include "capture/CaptureKey.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "picture/ImagePicture.h"
#include "widgets/TImage.h"
#include "widgets/marking/MarkCanvas.h"
#include "widgets/marking/MarkingWindow.h"

#include "ListFlow.h"
#include "ScreenshotFiles.h"
#include "X11Session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <cstring>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

// The capture key on a real X server with a window manager (tests/x11-session.sh): another
// program's window with a known pattern has the focus, the key is pressed as a keyboard would
// press it, and the pattern becomes the bug's screenshot and the saved PNG.

namespace {

QImage pattern(const QColor &corner)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            if (x >= 160 && y < 120)
                image.setPixel(x, y, qRgb(0, 192, 0));
            else if (x < 160 && y >= 120)
                image.setPixel(x, y, qRgb(0, 0, 255));
            else if (x >= 160 && y >= 120)
                image.setPixel(x, y, corner.rgb());
        }
    return image;
}

using X11Session::run;
using X11Session::xdotool;

// Another program's window, as a game's would be: ImageMagick's viewer showing `image`.
class OtherWindow {
public:
    OtherWindow(const QString &folder, const QString &title, const QImage &image, const QPoint &at)
    {
        const QString file = folder + u'/' + title + QStringLiteral(".png");
        image.save(file);
        m_viewer.start(QStringLiteral("display"),
                       {QStringLiteral("-title"), title, QStringLiteral("-geometry"),
                        QStringLiteral("+%1+%2").arg(at.x()).arg(at.y()), file});
        // A search fails when a window goes while it looks, so it is tried again.
        (void)QTest::qWaitFor([&] {
            m_id = xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                            u'^' + title + u'$'}).section(u'\n', 0, 0);
            return !m_id.startsWith(u'<');
        }, 10000);
    }
    ~OtherWindow()
    {
        m_viewer.kill();
        m_viewer.waitForFinished();
    }

    const QString &id() const { return m_id; }

    // Focused by the window manager as a click would, once the viewer has mapped it; done when
    // the program too knows that it lost the focus.
    bool activate() const
    {
        return X11Session::activate(m_id)
               && QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, 5000);
    }

    static QString focused() { return X11Session::focusedWindow(); }

    // Where the window manager put the picture, inside its frame.
    QPoint contentsOrigin() const
    {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m_id});
        const QRegularExpression x(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)"));
        const QRegularExpression y(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)"));
        return QPoint(x.match(info).captured(1).toInt(), y.match(info).captured(1).toInt());
    }

private:
    QProcess m_viewer;
    QString m_id;
};

void pressCaptureKey()
{
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+shift+s")});
}

QString reportText()
{
    QFile file(QStringLiteral("index.html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Another X client holding the capture key, as a screenshot tool of the desktop would.
class OtherGrab {
public:
    OtherGrab() : m_connection(xcb_connect(nullptr, nullptr))
    {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, XK_s);
        m_code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_grab_key(m_connection, 1, root,
                     XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT, m_code,
                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~OtherGrab() { xcb_disconnect(m_connection); }
    OtherGrab(const OtherGrab &) = delete;
    OtherGrab &operator=(const OtherGrab &) = delete;

private:
    xcb_connection_t *m_connection;
    xcb_keycode_t m_code = 0;
};

} // namespace

class TestCaptureX11 : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_startDir;

    static QString program() { return qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/app/kvetchpad"); }

    // The key grabbed again, as a list that is opened grabs it.
    static void reopenList()
    {
        Form1->hide();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void openList() { ::openList(QDir::currentPath(), QStringLiteral("12")); }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_dir.isValid());
        m_startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        createWindows();
        Form2->move(900, 500);
        Form2->show();
        openList();
        QCOMPARE(Form1->captureNotice(), QString());
    }

    void cleanupTestCase()
    {
        destroyWindows();
        QDir::setCurrent(m_startDir);
    }

    // The key reaches the program while the game has the focus, and the game keeps it.
    void gameWindowBecomesTheScreenshot()
    {
        const QImage shown = pattern(Qt::yellow);
        OtherWindow game(m_dir.path(), QStringLiteral("kvgame"), shown, {200, 150});
        QVERIFY(game.activate());
        pressCaptureKey();
        QTRY_VERIFY(Form1->pastedScreenshot());
        QVERIFY(samePixels(Form1->pastedScreenshot()->image(), shown));
        QVERIFY(Form1->Image1->isVisible());
        QCOMPARE(OtherWindow::focused(), game.id());
        const QStringList xprop = {QStringLiteral("-id"), QString::number(Form1->winId()), QStringLiteral("WM_HINTS"),
                                   QStringLiteral("_NET_WM_STATE")};
        QTRY_VERIFY2(run(QStringLiteral("xprop"), xprop).contains(QLatin1String("_NET_WM_STATE_DEMANDS_ATTENTION")),
                     qPrintable(run(QStringLiteral("xprop"), xprop)));

        Form1->Button2->click();
        QVERIFY(reportText().contains(QLatin1String("<img src=\"12-1.png\">")));
        QVERIFY(samePixels(QImage(QStringLiteral("12-1.png"), "png"), shown));
    }

    void blankPictureIsRefused_data()
    {
        QTest::addColumn<QImage>("shown");
        QImage black(320, 240, QImage::Format_RGB32);
        black.fill(Qt::black);
        QImage grey = black;
        grey.fill(QColor(64, 64, 64));
        // The X server leaves the pointer out of what it reads; a game that draws its own does not.
        QImage pointer = black;
        QPainter painter(&pointer);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygon({{150, 100}, {150, 118}, {154, 114}, {158, 121}, {160, 120}, {157, 113}, {162, 113}}));
        painter.end();
        QTest::newRow("black") << black;
        QTest::newRow("one grey") << grey;
        QTest::newRow("black but the game's pointer") << pointer;
    }

    // A game the screen shows as one colour, as one in exclusive full screen is: neither the key
    // nor `kvetchpad --capture` takes it, both say why and what to do, and the bug keeps the
    // screenshot it had.
    void blankPictureIsRefused()
    {
        QFETCH(QImage, shown);
        reopenList();
        QCOMPARE(Form1->captureNotice(), QString());
        QImage had(40, 30, QImage::Format_RGB32);
        had.fill(Qt::green);
        Form1->Panel1ImageDrop(had);
        const auto before = Form1->pastedScreenshot();
        QVERIFY(before);
        OtherWindow game(m_dir.path(), QStringLiteral("kvblank"), shown, {300, 200});
        QVERIFY(game.activate());
        const QString refusal = QStringLiteral("Снимок экрана не сделан: картинка с экрана одного цвета. Так бывает, "
                                               "когда игра в исключительном полноэкранном режиме или экран читать "
                                               "не разрешено. Переключите игру в оконный режим или окно без рамки "
                                               "и нажмите клавишу снимка снова.");
        pressCaptureKey();
        QTRY_COMPARE(Form1->captureNotice(), refusal);
        QCOMPARE(Form1->pastedScreenshot(), before);
        QCOMPARE(OtherWindow::focused(), game.id());

        QProcess command;
        command.start(program(), {QStringLiteral("--capture")});
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 20000);
        QCOMPARE(command.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(command.readAllStandardError()), QStringLiteral("kvetchpad: %1\n").arg(refusal));
        QCOMPARE(Form1->pastedScreenshot(), before);
        QVERIFY(samePixels(Form1->pastedScreenshot()->image(), had));
    }

    // What a key bound in the desktop's settings runs: it waits for the capture and says how it
    // went; with no list open it says so and fails.
    void captureCommand()
    {
        const QImage shown = pattern(Qt::magenta);
        OtherWindow game(m_dir.path(), QStringLiteral("kvcommand"), shown, {100, 100});
        QVERIFY(game.activate());
        QProcess command;
        command.start(program(), {QStringLiteral("--capture")});
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 20000);
        QCOMPARE(command.exitCode(), 0);
        QVERIFY(Form1->pastedScreenshot());
        QVERIFY(samePixels(Form1->pastedScreenshot()->image(), shown));
        Form1->Button2->click();
        QVERIFY(samePixels(QImage(QStringLiteral("12-2.png"), "png"), shown));

        Form1->hide();
        command.start(program(), {QStringLiteral("--capture")});
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 20000);
        QCOMPARE(command.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(command.readAllStandardError()),
                 QStringLiteral("kvetchpad: no Kvetchpad of this user has a bug list open to capture into\n"));
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    // With the focus in the program, the screen is taken without the program's windows, which
    // lay over the other window and come back afterwards.
    void fromInsideTheProgram()
    {
        const QImage shown = pattern(Qt::cyan);
        OtherWindow other(m_dir.path(), QStringLiteral("kvbehind"), shown, {100, 80});
        QVERIFY(other.activate());
        Form1->move(60, 40);
        Form2->move(120, 100);
        Form1->raise();
        Form2->raise();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTest::qWait(200);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("400")});
        pressCaptureKey();
        QTRY_VERIFY(Form1->pastedScreenshot());
        const QImage screen = Form1->pastedScreenshot()->image();
        QCOMPARE(screen.size(), QGuiApplication::primaryScreen()->geometry().size());
        const QPoint at = other.contentsOrigin();
        QVERIFY(samePixels(screen.copy(at.x(), at.y(), 320, 240), shown));
        QTRY_VERIFY(Form1->isVisible() && !Form1->isMinimized());
        QTRY_VERIFY(!Form2->isMinimized());
        Form1->Button2->click();
    }

    // Another program holds the key: one notice, and inside the program the key still works.
    void keyHeldByAnotherProgram()
    {
        // Something on the screen besides the program, which is hidden while it is read.
        OtherWindow beside(m_dir.path(), QStringLiteral("kvbeside"), pattern(Qt::white), {700, 100});
        Form1->hide();
        OtherGrab other;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        const QString notice = Form1->captureNotice();
        QVERIFY2(notice.contains(QStringLiteral("занята другой программой")), qPrintable(notice));
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QVERIFY(!Form1->pastedScreenshot());
        QTest::keyClick(Form1, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QTRY_VERIFY(Form1->pastedScreenshot());
        QCOMPARE(Form1->captureNotice(), notice);
    }

    // The marking window shows the bug's screenshot and keeps its marks of it: while it is open
    // the key captures nothing and says so over it, `kvetchpad --capture` fails with one line,
    // and the marked copy is named after the screenshot that was marked.
    void markingWindowOpen()
    {
        reopenList();
        const QImage shown = pattern(Qt::darkYellow);
        OtherWindow game(m_dir.path(), QStringLiteral("kvmarking"), shown, {700, 300});
        const QString picked = QDir::current().filePath(QStringLiteral("scene-4k.png"));
        QVERIFY(pattern(Qt::gray).save(picked));
        Form1->Panel1Drop(picked);
        QVERIFY(!Form1->pastedScreenshot());
        const auto before = Form1->Image1->picture();

        bool ran = false;
        QString notice;
        QString tip;
        int status = -1;
        QString complaint;
        const auto work = [&](kv::MarkingWindow *window) {
            QApplication::setActiveWindow(window);
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTest::qWait(300);
            pressCaptureKey();
            QTRY_VERIFY(Form1->captureNotice().contains(QStringLiteral("окно разметки")));
            notice = Form1->captureNotice();
            tip = QToolTip::text();
            QProcess command;
            command.start(program(), {QStringLiteral("--capture")});
            QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 20000);
            status = command.exitCode();
            complaint = QString::fromLocal8Bit(command.readAllStandardError());
            QCOMPARE(Form1->Image1->picture(), before);
            QWidget *canvas = window->canvas();
            QTest::mousePress(canvas, Qt::LeftButton, {}, window->canvas()->toWidget({20, 20}).toPoint());
            QTest::mouseMove(canvas, window->canvas()->toWidget({120, 90}).toPoint());
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, window->canvas()->toWidget({120, 90}).toPoint());
            QTest::keyClick(canvas, Qt::Key_S, Qt::ControlModifier);
            ran = true;
        };
        QTimer::singleShot(0, qApp, [&] {
            auto *window = qobject_cast<kv::MarkingWindow *>(QApplication::activeModalWidget());
            if (!window)
                return;
            work(window);
            if (window->isVisible())
                window->reject();
        });
        Form1->MarkScreenshot();
        QVERIFY(ran);
        QCOMPARE(notice, QStringLiteral("Снимок экрана не сделан: открыто окно разметки. Закройте его "
                                        "и нажмите клавишу снимка снова."));
        QCOMPARE(tip, notice);
        QCOMPARE(status, 1);
        QCOMPARE(complaint, QStringLiteral("kvetchpad: %1\n").arg(notice));
        QVERIFY(!Form1->pastedScreenshot());
        QVERIFY(Form1->screenshotMarked());
        Form1->Button2->click();
        QVERIFY2(reportText().contains(QLatin1String("<img src=\"scene-4k-marked.png\">")), qPrintable(reportText()));
    }

    // Reading the game's window reads the screen where it lies: a window of the program over it
    // would be in the picture. A tool tip is hidden for the moment; a window makes the capture
    // fail, since hiding it would take the focus from the game.
    void programWindowsNeverInTheCapture()
    {
        reopenList();
        const QImage shown = pattern(Qt::darkCyan);
        OtherWindow game(m_dir.path(), QStringLiteral("kvcovered"), shown, {500, 300});
        QVERIFY(game.activate());
        Form1->move(0, 0);
        const QPoint at = game.contentsOrigin();
        QLabel tip(QStringLiteral("подсказка"), nullptr, Qt::ToolTip);
        tip.setGeometry(QRect(at + QPoint(40, 40), QSize(200, 60)));
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        QCOMPARE(OtherWindow::focused(), game.id());
        pressCaptureKey();
        QTRY_VERIFY(Form1->pastedScreenshot());
        QVERIFY(samePixels(Form1->pastedScreenshot()->image(), shown));
        QVERIFY(tip.isVisible());

        const auto before = Form1->pastedScreenshot();
        Form1->move(at - QPoint(60, 60));
        Form1->raise();
        QTest::qWait(300);
        QCOMPARE(OtherWindow::focused(), game.id());
        pressCaptureKey();
        QTRY_VERIFY(Form1->captureNotice().contains(QStringLiteral("закрывает часть окна игры")));
        QCOMPARE(Form1->pastedScreenshot(), before);
        Form1->move(0, 0);
    }

    // The screen is read into memory kept from capture to capture: a later capture never
    // changes the pixels of an earlier picture that still lives, and memory given back is
    // used again.
    void earlierCapturesKeepTheirPixels()
    {
        const QList<QColor> corners = {Qt::yellow, Qt::cyan, Qt::magenta, Qt::white};
        QList<QImage> taken;
        for (const QColor &corner : corners) {
            if (taken.size() == 3)
                taken.removeFirst();
            OtherWindow game(m_dir.path(), QStringLiteral("kvgame%1").arg(corner.name().mid(1)), pattern(corner),
                             {200, 150});
            QVERIFY(game.activate());
            const std::shared_ptr<kv::ImagePicture> before = Form1->pastedScreenshot();
            pressCaptureKey();
            QTRY_VERIFY(Form1->pastedScreenshot() && Form1->pastedScreenshot() != before);
            taken.append(Form1->pastedScreenshot()->image());
            const qsizetype first = corners.indexOf(corner) + 1 - taken.size();
            for (qsizetype i = 0; i < taken.size(); ++i)
                QVERIFY2(samePixels(taken[i], pattern(corners[first + i])), qPrintable(corners[first + i].name()));
        }
    }
};

QTEST_MAIN(TestCaptureX11)
#include "tst_capture_x11.moc"
