#include "capture/CapturePlatform.h"
#include "capture/DesktopSession.h"
#include "capture/ScreenGrabber.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Which screen grabber the desktop gets: the portal wherever Wayland is in play, X11 otherwise.
// A wrong choice reads a black screen through Xwayland, or asks a portal that an X11 desktop
// does not have.

Q_DECLARE_METATYPE(kv::DesktopSession)

namespace {

// The environment the factory reads, set for one case and put back after it.
class SessionEnvironment {
public:
    SessionEnvironment(const QByteArray &sessionType, const QByteArray &waylandDisplay)
    {
        for (const char *name : names) {
            m_saved << qgetenv(name);
            m_was << qEnvironmentVariableIsSet(name);
        }
        set("XDG_SESSION_TYPE", sessionType);
        set("WAYLAND_DISPLAY", waylandDisplay);
    }
    ~SessionEnvironment()
    {
        for (int i = 0; i < 2; ++i)
            m_was[i] ? qputenv(names[i], m_saved[i]) : qunsetenv(names[i]);
    }
    SessionEnvironment(const SessionEnvironment &) = delete;
    SessionEnvironment &operator=(const SessionEnvironment &) = delete;

private:
    static void set(const char *name, const QByteArray &value)
    {
        value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
    }
    static constexpr const char *names[2] = {"XDG_SESSION_TYPE", "WAYLAND_DISPLAY"};
    QList<QByteArray> m_saved;
    QList<bool> m_was;
};

} // namespace

class TestCapturePlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void session_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<kv::DesktopSession>("session");
        const auto x11 = kv::DesktopSession::X11, wayland = kv::DesktopSession::Wayland;
        QTest::newRow("an X11 desktop") << "xcb" << "x11" << "" << x11;
        QTest::newRow("an X server started by hand") << "xcb" << "" << "" << x11;
        QTest::newRow("a text console") << "offscreen" << "tty" << "" << x11;
        QTest::newRow("Wayland natively") << "wayland" << "wayland" << "wayland-0" << wayland;
        QTest::newRow("Qt's Wayland plugin with EGL") << "wayland-egl" << "" << "" << wayland;
        QTest::newRow("Xwayland in a Wayland session") << "xcb" << "wayland" << "wayland-0" << wayland;
        QTest::newRow("only the session type says Wayland") << "xcb" << "wayland" << "" << wayland;
        QTest::newRow("only a Wayland display") << "xcb" << "" << "wayland-1" << wayland;
        QTest::newRow("offscreen in a Wayland session") << "offscreen" << "wayland" << "wayland-1" << wayland;
    }

    void session()
    {
        QFETCH(QString, platform);
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(kv::DesktopSession, session);
        QCOMPARE(kv::desktopSession(platform, sessionType, waylandDisplay), session);
    }

    // On the offscreen platform neither grabber can read a screen: which one was made shows in
    // the reason the capture fails with.
    void grabberOfThisRun_data()
    {
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("failure");
        const QString neither = QStringLiteral("Снимок экрана не сделан: окна программы показаны не в X11 "
                                               "и не в Wayland.");
        const QString portal = QStringLiteral("Снимок экрана не сделан: нет сеансовой шины D-Bus, "
                                              "через которую зовут портал рабочего стола.");
        QTest::newRow("no session") << QByteArray() << QByteArray() << false << neither;
        QTest::newRow("an X11 session") << QByteArray("x11") << QByteArray() << false << neither;
        QTest::newRow("a Wayland display") << QByteArray() << QByteArray("wayland-9") << true << portal;
        QTest::newRow("a Wayland session") << QByteArray("wayland") << QByteArray() << true << portal;
    }

    void grabberOfThisRun()
    {
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(bool, wayland);
        QFETCH(QString, failure);
        const SessionEnvironment environment(sessionType, waylandDisplay);
        QCOMPARE(kv::onWaylandSession(), wayland);
        QObject owner;
        kv::ScreenGrabber *grabber = kv::makeScreenGrabber(&owner);
        QCOMPARE(grabber->parent(), &owner);
        QSignalSpy taken(grabber, &kv::ScreenGrabber::taken);
        QSignalSpy failed(grabber, &kv::ScreenGrabber::failed);
        grabber->capture();
        QCOMPARE(taken.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), failure);
    }
};

int main(int argc, char *argv[])
{
    // A session bus that is not there, before anything connects to one: the portal's grabber
    // then fails at once instead of asking a desktop.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kvetchpad-test-bus");
    QGuiApplication app(argc, argv);
    TestCapturePlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_captureplatform.moc"
