#include "replay/Win32FrameSource.h"

#include "ConsecutiveFrames.h"
#include "FrameCounter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <future>
#include <memory>

#include <windows.h>

// The pictures of another program's window on a Windows desktop (under wine, on the X server of
// scripts/test-windows): the counting window draws numbered pictures 30 times a second and the
// source, which can only look at the screen, must see each of them once, in order, at the
// window's client size.

using namespace std::chrono_literals;

namespace {

class CountingWindow {
public:
    explicit CountingWindow(QSize size)
    {
        // The test itself runs on Qt's minimal platform; the window must be a real one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("counting_window.exe")),
                        {QStringLiteral("--size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())});
        while (m_process.state() != QProcess::NotRunning && !m_process.canReadLine())
            m_process.waitForReadyRead(20000);
        m_window = HWND(quintptr(m_process.readLine().trimmed().toULongLong()));
    }
    ~CountingWindow() { close(); }

    HWND window() const { return m_window; }
    std::uint32_t id() const { return std::uint32_t(quintptr(m_window)); }
    QSize clientSize() const
    {
        RECT client{};
        GetClientRect(m_window, &client);
        return QSize(client.right, client.bottom);
    }
    // The window's client area at `topLeft` on the screen.
    void moveClientTo(QPoint topLeft) const
    {
        POINT origin{0, 0};
        ClientToScreen(m_window, &origin);
        RECT frame{};
        GetWindowRect(m_window, &frame);
        SetWindowPos(m_window, nullptr, frame.left + topLeft.x() - origin.x, frame.top + topLeft.y() - origin.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void close()
    {
        m_process.kill();
        m_process.waitForFinished(20000);
    }

private:
    QProcess m_process;
    HWND m_window = nullptr;
};

} // namespace

class TestWin32FrameSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs wine's desktop on an X server: scripts/test-windows runs it on Xvfb with openbox");
    }

    void everyPictureOnceInOrder_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(320, 240);
        QTest::newRow("720p") << QSize(1280, 720);
    }

    void everyPictureOnceInOrder()
    {
        QFETCH(QSize, size);
        CountingWindow game(size);
        QVERIFY(game.window());
        game.moveClientTo(QPoint(0, 40));
        QTRY_COMPARE(game.clientSize(), size);
        kv::Win32FrameSource source;
        source.setWindow(game.id());
        int frames = 0;
        readConsecutive(source, size, 3s, &frames);
        QVERIFY2(frames > 60, qPrintable(QString::number(frames)));
    }

    // Half the window below the screen's edge: the picture keeps the window's size, the part on
    // the screen in its place and the rest black.
    void partOffTheScreenIsBlack()
    {
        const QSize size(320, 240);
        CountingWindow game(size);
        QVERIFY(game.window());
        const int screenHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        game.moveClientTo(QPoint(100, screenHeight - size.height() / 2));
        kv::Win32FrameSource source;
        source.setWindow(game.id());
        QImage image;
        QTRY_VERIFY((image = source.next(1s), !image.isNull() && FrameCounter::read(image) >= 0));
        QCOMPARE(image.size(), size);
        for (int y = size.height() / 2; y < size.height(); y += 7)
            for (int x = 0; x < size.width(); x += 7)
                QCOMPARE(image.pixel(x, y), qRgb(0, 0, 0));
        QCOMPARE(image.pixel(5, size.height() / 2 - 5), qRgb(30, 60, 90));
    }

    void ownWindowOverTheGame_data()
    {
        QTest::addColumn<QPoint>("offset"); // of this test's window from the game's client area
        QTest::addColumn<bool>("pictures");
        QTest::newRow("over a corner") << QPoint(200, 150) << false;
        QTest::newRow("beside it") << QPoint(400, 0) << true;
    }

    // The program's own window in front of the game (the bug window, typed into while the game
    // plays) is never read into the clip: while it is over any of the game nothing is read, and
    // once it goes the game is read again.
    void ownWindowOverTheGame()
    {
        QFETCH(QPoint, offset);
        QFETCH(bool, pictures);
        const QSize size(320, 240);
        CountingWindow game(size);
        QVERIFY(game.window());
        game.moveClientTo(QPoint(100, 100));
        kv::Win32FrameSource source;
        source.setWindow(game.id());
        QVERIFY(!source.next(2s).isNull());
        HWND own = CreateWindowExW(0, L"STATIC", L"own", WS_POPUP | WS_VISIBLE, 100 + offset.x(), 100 + offset.y(), 200,
                                   150, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        QVERIFY(own);
        SetForegroundWindow(own);
        QTRY_VERIFY(GetForegroundWindow() == own);
        source.next(100ms);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(!source.next(500ms).isNull(), pictures);
        DestroyWindow(own);
        QTest::qWait(300);
        QVERIFY(!source.next(2s).isNull());
    }

    void noPicture_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("none followed") << QStringLiteral("none");
        QTest::newRow("window closed") << QStringLiteral("closed");
        QTest::newRow("window minimised") << QStringLiteral("minimised");
    }

    // Nothing to read is no failure: the recording goes on with its last picture.
    void noPicture()
    {
        QFETCH(QString, window);
        CountingWindow game(QSize(320, 240));
        QVERIFY(game.window());
        kv::Win32FrameSource source;
        if (window != QLatin1String("none")) {
            source.setWindow(game.id());
            QVERIFY(!source.next(2s).isNull());
        }
        if (window == QLatin1String("closed")) {
            game.close();
            QTRY_VERIFY(!IsWindow(game.window()));
        } else if (window == QLatin1String("minimised")) {
            ShowWindowAsync(game.window(), SW_MINIMIZE);
            QTRY_VERIFY(IsIconic(game.window()));
        }
        for (int i = 0; i < 3; ++i)
            QVERIFY(source.next(200ms).isNull());
    }

    // A reading that waits ends when told to, and a window given meanwhile is read at once.
    void waitingReadingWakes()
    {
        CountingWindow game(QSize(320, 240));
        QVERIFY(game.window());
        kv::Win32FrameSource source;
        auto interrupted = std::async(std::launch::async, [&] { return source.next(60s); });
        QTest::qWait(200);
        source.interrupt();
        QCOMPARE(interrupted.wait_for(20s), std::future_status::ready);
        QVERIFY(interrupted.get().isNull());

        auto given = std::async(std::launch::async, [&] { return source.next(60s); });
        QTest::qWait(200);
        source.setWindow(game.id());
        QCOMPARE(given.wait_for(20s), std::future_status::ready);
        const QImage image = given.get();
        QCOMPARE(image.size(), game.clientSize());
    }
};

QTEST_GUILESS_MAIN(TestWin32FrameSource)
#include "tst_win32framesource.moc"
