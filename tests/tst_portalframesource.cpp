#include "replay/PortalFrameSource.h"

#include "base/Failure.h"
#include "replay/ClipWriter.h"
#include "replay/ReplayRecorder.h"

#include "ScreenCastStandIn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

// The desktop's screen through the ScreenCast portal and PipeWire on a Wayland session of the
// test's own (tests/wayland-session.sh), whose output shows a known pattern.

using namespace std::chrono_literals;

namespace {

// The first picture, or the failure the source reports, while the portal's answers come in on
// this thread's event loop.
QImage firstPicture(kv::PortalFrameSource &source, QString &failure)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        QCoreApplication::processEvents();
        try {
            const QImage picture = source.next(50ms);
            if (!picture.isNull())
                return picture;
        } catch (const kv::Failure &refused) {
            failure = refused.message();
            return {};
        }
    }
    failure = QStringLiteral("no picture in 30 s");
    return {};
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

QString wlrootsPortalLog()
{
    QFile log(qEnvironmentVariable("KV_WORK") + QStringLiteral("/portal-wlr.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

class TestPortalFrameSource : public QObject {
    Q_OBJECT

private:
    QImage m_pattern;

    void comparePattern(const QImage &picture)
    {
        QCOMPARE(picture.size(), m_pattern.size());
        // Away from the middle and the corner, where a pointer may be drawn into the picture.
        for (const QPoint point : {QPoint(200, 150), QPoint(1100, 150), QPoint(200, 650), QPoint(1100, 650),
                                   QPoint(610, 430), QPoint(639, 399), QPoint(640, 400)})
            QVERIFY2(near(picture.pixel(point), m_pattern.pixel(point)),
                     qPrintable(QStringLiteral("%1,%2: %3 instead of %4")
                                    .arg(point.x())
                                    .arg(point.y())
                                    .arg(picture.pixel(point), 8, 16)
                                    .arg(m_pattern.pixel(point), 8, 16)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_pattern = QImage(qEnvironmentVariable("KV_PATTERN")).convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!m_pattern.isNull(), "runs in tests/wayland-session.sh, which names the pattern");
    }

    // The cast of a desktop whose portal grants at once, in each format a desktop may offer.
    void castPictures_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("BGRx") << int(SPA_VIDEO_FORMAT_BGRx);
        QTest::newRow("RGBx") << int(SPA_VIDEO_FORMAT_RGBx);
        QTest::newRow("BGRA") << int(SPA_VIDEO_FORMAT_BGRA);
    }

    void castPictures()
    {
        QFETCH(int, format);
        const QString service = QStringLiteral("org.kvetchpad.test.ScreenCast");
        ScreenCastStandIn desktop(service, m_pattern, static_cast<spa_video_format>(format));
        QVERIFY(desktop.isValid());
        kv::PortalFrameSource source(nullptr, service);
        QVERIFY(source.next(10ms).isNull());
        source.start();
        QString failure;
        const QImage first = firstPicture(source, failure);
        QVERIFY2(!first.isNull(), qPrintable(failure));
        comparePattern(first);
        // The source keeps delivering while the desktop casts, and a waiting read can be woken.
        QString later;
        QVERIFY2(!firstPicture(source, later).isNull(), qPrintable(later));
        source.interrupt();
        QVERIFY(source.next(std::chrono::hours(1)).isNull());

        // Stopped by the desktop: the reader hears it, now and later.
        desktop.closeSession();
        QString stopped;
        while (stopped.isEmpty() && !firstPicture(source, stopped).isNull()) {
        }
        QCOMPARE(stopped, QStringLiteral("Запись экрана прервана: рабочий стол прекратил показ экрана."));
        QVERIFY_THROWS_EXCEPTION(kv::Failure, source.next(10ms));
    }

    // The whole way of a clip on Wayland: the screen cast recorded into the ring, written as
    // MP4, and its last picture, decoded by ffmpeg, shows the output's pattern within what
    // lossy coding changes.
    void clipOfTheCast()
    {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString service = QStringLiteral("org.kvetchpad.test.ScreenCast");
        ScreenCastStandIn desktop(service, m_pattern, SPA_VIDEO_FORMAT_BGRx);
        QVERIFY(desktop.isValid());
        auto source = std::make_unique<kv::PortalFrameSource>(nullptr, service);
        source->start();
        kv::ReplaySettings settings;
        settings.length = std::chrono::seconds(5);
        kv::ReplayRecorder recorder(std::move(source), settings);
        recorder.start();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.status().buffered >= 1500ms || !recorder.status().problem.isEmpty(), 30000);
        QCOMPARE(recorder.status().problem, QString());
        const kv::ReplayClip clip = recorder.clip();
        recorder.stop();
        QVERIFY(!clip.isEmpty());
        QCOMPARE(clip.size, m_pattern.size());

        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("1-1.mp4"));
        kv::ClipWriter::write(clip, file);
        const QString last = folder.filePath(QStringLiteral("last.png"));
        QProcess decoder;
        decoder.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-sseof"), QStringLiteral("-0.5"),
                               QStringLiteral("-i"), file, QStringLiteral("-update"), QStringLiteral("1"), last});
        QVERIFY(decoder.waitForFinished(60000));
        QVERIFY2(decoder.exitCode() == 0, decoder.readAllStandardError().constData());
        const QImage picture = QImage(last).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), m_pattern.size());
        for (const QPoint point : {QPoint(200, 150), QPoint(1100, 150), QPoint(200, 650), QPoint(1100, 650)}) {
            const QRgb got = picture.pixel(point);
            const QRgb want = m_pattern.pixel(point);
            QVERIFY2(std::abs(qRed(got) - qRed(want)) <= 24 && std::abs(qGreen(got) - qGreen(want)) <= 24
                         && std::abs(qBlue(got) - qBlue(want)) <= 24,
                     qPrintable(QStringLiteral("%1,%2: %3 instead of %4").arg(point.x()).arg(point.y())
                                    .arg(got, 8, 16).arg(want, 8, 16)));
        }
    }

    void blankCast_data()
    {
        QTest::addColumn<QImage>("cast");
        QTest::addColumn<bool>("blank");
        QImage black(m_pattern.size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        QImage pointer = black;
        QPainter painter(&pointer);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygon({{700, 300}, {700, 318}, {704, 314}, {708, 321}, {710, 320}, {707, 313}, {712, 313}}));
        painter.end();
        QImage grey = black;
        grey.fill(QColor(90, 90, 90));
        QTest::newRow("the desktop") << m_pattern << false;
        QTest::newRow("black, the pointer drawn in") << pointer << true;
        QTest::newRow("one grey") << grey << true;
    }

    // A cast that shows nothing, as a desktop gives of a game in exclusive full screen: its clip
    // is known for blank through the recorder.
    void blankCast()
    {
        QFETCH(QImage, cast);
        QFETCH(bool, blank);
        const QString service = QStringLiteral("org.kvetchpad.test.ScreenCast");
        ScreenCastStandIn desktop(service, cast, SPA_VIDEO_FORMAT_BGRx);
        QVERIFY(desktop.isValid());
        auto source = std::make_unique<kv::PortalFrameSource>(nullptr, service);
        source->start();
        kv::ReplaySettings settings;
        settings.length = std::chrono::seconds(2);
        kv::ReplayRecorder recorder(std::move(source), settings);
        recorder.start();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.status().buffered >= 1000ms || !recorder.status().problem.isEmpty(), 30000);
        QCOMPARE(recorder.status().problem, QString());
        const kv::ReplayClip clip = recorder.clip();
        recorder.stop();
        QVERIFY(!clip.isEmpty());
        QCOMPARE(clip.blank, blank);
    }

    void keptPermission()
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kvetchpad"), QStringLiteral("kvetchpad"))
            .remove(QStringLiteral("replay/restoreToken"));
        const QString service = QStringLiteral("org.kvetchpad.test.ScreenCast");
        ScreenCastStandIn desktop(service, m_pattern, SPA_VIDEO_FORMAT_BGRx);
        QVERIFY(desktop.isValid());
        QString failure;
        {
            kv::PortalFrameSource first(nullptr, service);
            first.start();
            QVERIFY2(!firstPicture(first, failure).isNull(), qPrintable(failure));
        }
        QCOMPARE(desktop.selected().value(QStringLiteral("persist_mode")).toUInt(), 2u);
        QVERIFY(!desktop.selected().contains(QStringLiteral("restore_token")));
        // Each next run brings back the grant handed out to the run before.
        for (int run = 0; run < 2; ++run) {
            kv::PortalFrameSource again(nullptr, service);
            again.start();
            QVERIFY2(!firstPicture(again, failure).isNull(), qPrintable(failure));
            QCOMPARE(desktop.selected().value(QStringLiteral("restore_token")).toString(), desktop.grants().value(run));
        }
    }

    // The session's own portal: the output's picture where it can cast; where it cannot, its
    // refusal reaches the reader as the tester's message.
    void sessionPortal()
    {
        // A token this portal never handed out (it takes only its own UUIDs) must not stand in
        // the way.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kvetchpad"), QStringLiteral("kvetchpad"))
            .setValue(QStringLiteral("replay/restoreToken"), QStringLiteral("kept by another desktop"));
        kv::PortalFrameSource source;
        source.start();
        QString failure;
        const QImage picture = firstPicture(source, failure);
        if (picture.isNull()) {
            QVERIFY2(failure.startsWith(QStringLiteral("Запись экрана не разрешена: ")), qPrintable(failure));
            if (wlrootsPortalLog().contains(QStringLiteral("unable to receive a valid format from wlr_screencopy")))
                QSKIP("the wlroots portal casts only with a GPU buffer format, which this session has not");
            QFAIL(qPrintable(failure));
        }
        comparePattern(picture);
        // A second run is let in again, with the token the portal may have handed out.
        kv::PortalFrameSource again;
        again.start();
        QVERIFY2(!firstPicture(again, failure).isNull(), qPrintable(failure));
    }

    void noPortal()
    {
        kv::PortalFrameSource source(nullptr, QStringLiteral("org.kvetchpad.test.Nobody"));
        source.start();
        QString failure;
        QVERIFY(firstPicture(source, failure).isNull());
        QVERIFY2(failure.startsWith(QStringLiteral("Запись экрана не разрешена: у рабочего стола нет портала записи экрана")),
                 qPrintable(failure));
        // Refused for good: every later read says so too.
        QVERIFY_THROWS_EXCEPTION(kv::Failure, source.next(10ms));
    }
};

QTEST_GUILESS_MAIN(TestPortalFrameSource)
#include "tst_portalframesource.moc"
