/*
 * Drives captures through the desktop portal, from a separate `kvetchpad --capture` process and
 * from the key in this process's window, and compares the result in Form1 with the output's
 * background. The slots share one open list, numbered 7, and depend on running in declaration
 * order: the first two save 7-1.png and 7-2.png, and refusedRequest reads 7-1.png again.
 * refusedRequest also leaves a folder at the portal's output path, which blankScreenIsRefused
 * removes before it needs a working portal. Refusals are judged by the notice, the command's exit
 * code and standard error, and the untouched earlier screenshot.
 */
#include "capture/CapturePlatform.h"
#include "picture/ImagePicture.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "ListFlow.h"
#include "ScreenshotFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>

// The capture on a Wayland session (tests/wayland-session.sh): the desktop portal takes the
// output, whose background is a known pattern, asked by `kvetchpad --capture` or by the key in
// the program's window; a request the desktop turns down leaves the bug as it was.

namespace {

// The wlroots portal writes every shot to this file; a folder in its place makes it fail.
const QString portalShot = QStringLiteral("/tmp/out.png");

QString swaySocket()
{
    const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    // Sockets are listed only with QDir::System. With no match the function returns an empty
    // string, and otherwise the first name in sorted order.
    const QStringList sockets = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    return sockets.isEmpty() ? QString() : runtime.filePath(sockets.constFirst());
}

// The output's background, through sway's own control socket; done once the output shows it.
bool setBackground(const QStringList &background, const std::function<bool(const QImage &)> &shown)
{
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), swaySocket(), QStringLiteral("output"),
                                                         QStringLiteral("HEADLESS-1"), QStringLiteral("bg")}
                                                 + background);
    if (!swaymsg.waitForFinished(10000) || swaymsg.exitCode() != 0)
        return false;
    // swaymsg can return before the new background is drawn, so a fresh grim picture is taken on
    // each round until `shown` accepts one. Output that does not decode gives a null image, which
    // `shown` has to reject itself.
    return QTest::qWaitFor([&] {
        QProcess grim;
        grim.start(QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("png"), QStringLiteral("-")});
        return grim.waitForFinished(10000) && shown(QImage::fromData(grim.readAllStandardOutput(), "png"));
    }, 20000);
}

} // namespace

class TestCapturePortal : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_startDir;
    QImage m_pattern;

    static QString program() { return qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/app/kvetchpad"); }

    // Sends the key as a Qt event straight to Form1, so the desktop's own key handling plays no
    // part. A failed QVERIFY here leaves only this helper, and the calling test goes on to its own
    // checks.
    static void pressCaptureKey()
    {
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTest::keyClick(Form1, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(kv::onWaylandSession());
        m_pattern = QImage(qEnvironmentVariable("KV_PATTERN"));
        // Also catches an unset KV_PATTERN, which loads as a null image.
        QVERIFY(!m_pattern.isNull());
        QVERIFY(m_dir.isValid());
        m_startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        createWindows();
        Form2->show();
        openList(QDir::currentPath(), QStringLiteral("7"));
    }

    void cleanupTestCase()
    {
        // Clears the folder if refusedRequest was the last to touch the path. rmdir does not
        // remove a regular file, so an ordinary shot stays.
        QDir().rmdir(portalShot);
        destroyWindows();
        QDir::setCurrent(m_startDir);
    }

    void captureCommand()
    {
        QProcess command;
        command.start(program(), {QStringLiteral("--capture")});
        // Polled with QTRY rather than waitForFinished, because the picture arrives in this
        // process's Form1 and its event loop has to keep running while the command waits.
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 30000);
        QCOMPARE(command.readAllStandardError(), QByteArray());
        QCOMPARE(command.exitCode(), 0);
        QVERIFY(Form1->pastedScreenshot());
        QVERIFY(samePixels(Form1->pastedScreenshot()->image(), m_pattern));
        // Saves the bug as 7-1.png and leaves no pasted screenshot behind, which the next test
        // checks first.
        Form1->Button2->click();
        QVERIFY(samePixels(QImage(QStringLiteral("7-1.png"), "png"), m_pattern));
    }

    void keyInTheWindow()
    {
        QVERIFY(!Form1->pastedScreenshot());
        pressCaptureKey();
        QTRY_VERIFY_WITH_TIMEOUT(Form1->pastedScreenshot(), 30000);
        QVERIFY(samePixels(Form1->pastedScreenshot()->image(), m_pattern));
        QCOMPARE(Form1->captureNotice(), QString());
        Form1->Button2->click();
        QVERIFY(samePixels(QImage(QStringLiteral("7-2.png"), "png"), m_pattern));
    }

    void refusedRequest()
    {
        // mkdir fails while a file from an earlier capture has the name, so that file is removed
        // first; it may not exist, hence the unchecked result.
        QFile::remove(portalShot);
        QVERIFY(QDir().mkdir(portalShot));
        // A 40 by 30 picture cannot be mistaken for a full capture of the output.
        Form1->Panel1ImageDrop(QImage(QStringLiteral("7-1.png")).scaled(40, 30));
        const auto before = Form1->pastedScreenshot();
        QVERIFY(before);

        pressCaptureKey();
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->captureNotice().isEmpty(), 30000);
        QVERIFY2(Form1->captureNotice().startsWith(QStringLiteral("Снимок экрана не сделан: ")),
                 qPrintable(Form1->captureNotice()));
        // Compares the shared pointers, so even a new picture with equal pixels would fail.
        QCOMPARE(Form1->pastedScreenshot(), before);

        QProcess command;
        command.start(program(), {QStringLiteral("--capture")});
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 30000);
        QCOMPARE(command.exitCode(), 1);
        const QString complaint = QString::fromLocal8Bit(command.readAllStandardError());
        QVERIFY2(complaint.startsWith(QStringLiteral("kvetchpad: Снимок экрана не сделан: ")), qPrintable(complaint));
        // The whole complaint has to be one line, ended by its newline.
        QVERIFY2(complaint.count(u'\n') == 1, qPrintable(complaint));
        QCOMPARE(Form1->pastedScreenshot(), before);
    }

    // An output that shows one colour, as it does a game in exclusive full screen or a screen
    // the desktop hands over blank: the key and `kvetchpad --capture` say why, and the bug keeps
    // the screenshot it had.
    void blankScreenIsRefused()
    {
        // The folder left by refusedRequest would make the portal fail, and the capture would then
        // be refused for a different reason than the one tested.
        QDir().rmdir(portalShot);
        const QColor grey(48, 48, 48);
        QVERIFY(setBackground({grey.name(), QStringLiteral("solid_color")}, [&](const QImage &output) {
            // The null check comes first because a failed grim run gives no pixels to read. Two
            // distant points stand for the whole output, which must therefore be larger than 640
            // by 400.
            return !output.isNull() && output.pixelColor(0, 0) == grey && output.pixelColor(640, 400) == grey;
        }));
        Form1->Panel1ImageDrop(m_pattern.scaled(40, 25));
        const auto before = Form1->pastedScreenshot();
        QVERIFY(before);
        const QString refusal = QStringLiteral("Снимок экрана не сделан: картинка с экрана одного цвета. Так бывает, "
                                               "когда игра в исключительном полноэкранном режиме или экран читать "
                                               "не разрешено. Переключите игру в оконный режим или окно без рамки "
                                               "и нажмите клавишу снимка снова.");

        pressCaptureKey();
        // Waits for the exact text, not just any notice, since the one from refusedRequest may
        // still be showing.
        QTRY_COMPARE_WITH_TIMEOUT(Form1->captureNotice(), refusal, 30000);
        QCOMPARE(Form1->pastedScreenshot(), before);
        QProcess command;
        command.start(program(), {QStringLiteral("--capture")});
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 30000);
        QCOMPARE(command.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(command.readAllStandardError()), QStringLiteral("kvetchpad: %1\n").arg(refusal));
        QCOMPARE(Form1->pastedScreenshot(), before);

        // Puts the pattern back and waits until the output matches it pixel for pixel, so the
        // session is left as initTestCase found it.
        QVERIFY(setBackground({qEnvironmentVariable("KV_PATTERN"), QStringLiteral("stretch")},
                              [this](const QImage &output) { return samePixels(output, m_pattern); }));
    }
};

QTEST_MAIN(TestCapturePortal)
#include "tst_capture_portal.moc"
