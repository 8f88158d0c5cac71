#include "replay/X11FrameSource.h"

#include "base/Failure.h"

#include "ConsecutiveFrames.h"
#include "FrameCounter.h"
#include "X11Session.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <chrono>
#include <future>
#include <memory>

// The pictures of another program's window on a real X server (tests/x11-session.sh): the
// counting window draws numbered pictures 30 times a second and the source must see each of
// them once, in order, at the window's size, and must not trip over windows that are gone.

using namespace std::chrono_literals;

namespace {

using X11Session::run;
using X11Session::xdotool;

// The window's size as the X server has it, asked through another program.
QSize serverSize(std::uint32_t window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    const auto width = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(info);
    const auto height = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(info);
    return width.hasMatch() && height.hasMatch() ? QSize(width.captured(1).toInt(), height.captured(1).toInt())
                                                 : QSize();
}

class CountingWindow {
public:
    explicit CountingWindow(const QSize &size)
    {
        m_process.start(QStringLiteral(KV_COUNTING_WINDOW),
                        {QStringLiteral("--size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())});
        while (m_process.state() != QProcess::NotRunning && !m_process.canReadLine())
            m_process.waitForReadyRead(20000);
        m_id = m_process.readLine().trimmed().toUInt();
    }
    ~CountingWindow() { close(); }

    std::uint32_t id() const { return m_id; }
    void close()
    {
        m_process.kill();
        m_process.waitForFinished(20000);
    }

private:
    QProcess m_process;
    std::uint32_t m_id = 0;
};

} // namespace

class TestX11FrameSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on an X server: tests/x11-session.sh");
    }

    void noServer()
    {
        try {
            kv::X11FrameSource source(QStringLiteral(":4711"));
            QFAIL("a display without a server was taken");
        } catch (const kv::Failure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("Запись экрана невозможна: нет связи с X-сервером «:4711»."));
        }
    }

    void sharedMemoryAsTheServerOffers()
    {
        // Run once on a server with MIT-SHM and once without (KV_EXPECT_SHM=0).
        kv::X11FrameSource source;
        QCOMPARE(source.sharedMemory(), qEnvironmentVariable("KV_EXPECT_SHM", QStringLiteral("1")) == u'1');
    }

    void everyPictureOnceInOrder_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(320, 240);
        // Without shared memory each 720p picture is 3.7 MB over the connection, the way for a
        // remote server, which is not promised to keep up with every picture (and does not
        // under a sanitizer).
        if (qEnvironmentVariable("KV_EXPECT_SHM", QStringLiteral("1")) == u'1')
            QTest::newRow("720p") << QSize(1280, 720);
    }

    void everyPictureOnceInOrder()
    {
        QFETCH(QSize, size);
        CountingWindow window(size);
        QVERIFY(window.id());
        kv::X11FrameSource source;
        source.setWindow(window.id());
        int frames = 0;
        readConsecutive(source, serverSize(window.id()), 3s, &frames);
        QVERIFY(frames > 10);
    }

    void firstPictureWithoutDrawing()
    {
        // A window that draws only when exposed: its picture still comes at once after setWindow.
        QProcess slow;
        slow.start(QStringLiteral(KV_COUNTING_WINDOW), {QStringLiteral("--size"), QStringLiteral("200x150"),
                                                        QStringLiteral("--fps"), QStringLiteral("0")});
        QVERIFY(slow.waitForReadyRead(20000));
        const std::uint32_t id = slow.readLine().trimmed().toUInt();
        kv::X11FrameSource source;
        source.setWindow(id);
        const QImage first = source.next(20s);
        QCOMPARE(first.size(), QSize(200, 150));
        QVERIFY(FrameCounter::read(first) >= 0);
        // The same window again is no new picture: one already recorded never comes twice.
        source.setWindow(id);
        const QImage again = source.next(300ms);
        QVERIFY(again.isNull() || again != first);
        slow.kill();
        slow.waitForFinished();
    }

    void resizedWindow()
    {
        CountingWindow window(QSize(320, 240));
        kv::X11FrameSource source;
        source.setWindow(window.id());
        readConsecutive(source, serverSize(window.id()), 500ms);
        xdotool({QStringLiteral("windowsize"), QString::number(window.id()), QStringLiteral("640"),
                 QStringLiteral("480")});
        QTRY_COMPARE(serverSize(window.id()), QSize(640, 480));
        // Pictures drawn before the server knew the new size may still come once.
        for (int i = 0; i < 5 && source.next(1s).size() != QSize(640, 480); ++i) {
        }
        readConsecutive(source, serverSize(window.id()), 1s);
    }

    void partlyOffTheScreen()
    {
        CountingWindow window(QSize(320, 240));
        kv::X11FrameSource source;
        source.setWindow(window.id());
        QVERIFY(!source.next(5s).isNull());
        xdotool({QStringLiteral("windowmove"), QString::number(window.id()), QStringLiteral("-100"),
                 QStringLiteral("-50")});
        QTRY_VERIFY(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window.id())})
                        .contains(QStringLiteral("Absolute upper-left X:  -")));
        QImage image;
        for (int i = 0; i < 5; ++i)
            image = source.next(1s);
        QCOMPARE(image.size(), QSize(320, 240));
        // The part off the screen is black, the part on it is the window's background.
        QCOMPARE(image.pixel(10, 200), qRgb(0, 0, 0));
        QCOMPARE(image.pixel(300, 200), qRgb(30, 60, 90));
    }

    void nothingToRecord_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("no window") << QStringLiteral("none");
        QTest::newRow("window closed while recorded") << QStringLiteral("closed");
        QTest::newRow("window closed before") << QStringLiteral("closed before");
        QTest::newRow("window unmapped") << QStringLiteral("unmapped");
        QTest::newRow("no such window") << QStringLiteral("bogus");
    }

    void nothingToRecord()
    {
        QFETCH(QString, what);
        kv::X11FrameSource source;
        CountingWindow window(QSize(160, 120));
        source.setWindow(window.id());
        QVERIFY(!source.next(5s).isNull());

        if (what == u"none") {
            source.setWindow(0);
        } else if (what == u"closed") {
            window.close();
        } else if (what == u"closed before") {
            window.close();
            source.setWindow(window.id());
        } else if (what == u"unmapped") {
            xdotool({QStringLiteral("windowunmap"), QString::number(window.id())});
        } else {
            source.setWindow(0x7ffffff0);
        }
        // Pictures read before the change may still come; after them, nothing.
        int pictures = 0;
        while (!source.next(300ms).isNull())
            QVERIFY(++pictures < 5);
        QVERIFY(source.next(300ms).isNull());

        if (what == u"unmapped") {
            xdotool({QStringLiteral("windowmap"), QString::number(window.id())});
            QVERIFY(!source.next(5s).isNull());
        }
    }

    void wakesAWaitingRead_data()
    {
        QTest::addColumn<bool>("beforeTheWait");
        QTest::addColumn<bool>("byWindow");
        QTest::newRow("interrupt while waiting") << false << false;
        QTest::newRow("interrupt before the wait") << true << false;
        QTest::newRow("another window while waiting") << false << true;
    }

    void wakesAWaitingRead()
    {
        QFETCH(bool, beforeTheWait);
        QFETCH(bool, byWindow);
        kv::X11FrameSource source;
        std::unique_ptr<CountingWindow> window;
        if (byWindow)
            window = std::make_unique<CountingWindow>(QSize(160, 120));
        auto wake = [&] {
            if (byWindow)
                source.setWindow(window->id());
            else
                source.interrupt();
        };
        if (beforeTheWait)
            wake();
        auto waiting = std::async(std::launch::async, [&] { return source.next(std::chrono::hours(1)); });
        if (!beforeTheWait) {
            QTest::qWait(200);
            wake();
        }
        // Only a guard against hanging for the hour: the read returns at once.
        QCOMPARE(waiting.wait_for(60s), std::future_status::ready);
        QCOMPARE(waiting.get().isNull(), !byWindow);
    }
};

QTEST_GUILESS_MAIN(TestX11FrameSource)
#include "tst_x11framesource.moc"
