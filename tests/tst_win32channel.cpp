/*
 * Runs both ends of the pipe in one process: the test's thread opens a channel under a fresh name,
 * and an Asking object calls ask() on a second thread. The request comes back as a signal of the
 * channel, the test replies with finish(), finishClip() or close(), and the line that ask() ends
 * with is compared with the expected one. Where a request is to be received, the channel has to be
 * open before the Asking is constructed, because its thread starts at once. Waiting is done with
 * the event loop running, so that the channel's thread is not held up.
 */
#include "base/Failure.h"
#include "capture/Win32InstanceChannel.h"
#include "capture/Win32ProcessUser.h"

#include <QSignalSpy>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <memory>

// `kvetchpad --capture` and `--clip` through the named pipe: the asking run's answer for each
// outcome, a program of another user turned down, one listening program per user. Each case has
// a pipe of its own name, so that a running Kvetchpad is never asked.

namespace {

// Handed to ask() as its text for the case that nothing listens; noneListening() expects it back
// unchanged.
const QString none = QStringLiteral("kvetchpad: no Kvetchpad of this user has a bug list open to capture into");

QString freshName()
{
    // A new UUID for each call keeps cases, and test runs going on side by side, off each other's
    // pipes.
    return QStringLiteral("kvetchpad-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The real check of the peer. Both ends belong to this test's process, so it is expected to
// accept.
bool thisUser(std::intptr_t pipe)
{
    return kv::Win32ProcessUser::pipePeerIsThisUser(pipe, true);
}

// ask() as the other run calls it, on a thread of its own while this one answers; empty when
// it returned, else its line for standard error.
class Asking {
public:
    Asking(const QString &method, const QString &name)
    {
        // The strings are captured by value: the arguments may be temporaries that are gone before
        // the thread gets to run.
        m_thread.reset(QThread::create([this, method, name] {
            try {
                kv::Win32InstanceChannel::ask(method, none, name);
                m_result = QString();
            } catch (const kv::Failure &failure) {
                // Caught inside the thread, since an exception that left it would end the whole
                // test program.
                m_result = failure.message();
            }
        }));
        m_thread->start();
    }
    // The thread writes to m_result through `this`, so it must have ended before the members go.
    ~Asking() { m_thread->wait(); }

    bool done() const { return m_thread->isFinished(); }
    QString result()
    {
        // On a timeout the thread may still be writing m_result, so a fixed text is returned
        // instead. Once done() is true the member can be read without a lock.
        if (!QTest::qWaitFor([this] { return done(); }, 20000))
            return QStringLiteral("<no answer>");
        return m_result;
    }

private:
    std::unique_ptr<QThread> m_thread;
    // Differs from the empty string of a successful ask(), so a result that was never written
    // cannot pass for success.
    QString m_result = QStringLiteral("<not set>");
};

} // namespace

class TestWin32Channel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // `failure` goes into finish() or finishClip(), and `line` is what ask() must report: empty
    // for an empty failure, otherwise the failure after "kvetchpad: ". In the rows of another user
    // `failure` is unused, as the channel answers by itself.
    void answered_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("sameUser");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("line");
        const QString notice = QStringLiteral("Снимок экрана не сделан: окно игры не удалось прочитать.");
        QTest::newRow("a capture taken") << "Capture" << true << "" << "";
        QTest::newRow("a capture that failed, in Russian") << "Capture" << true << notice
                                                           << QStringLiteral("kvetchpad: ") + notice;
        QTest::newRow("a clip saved") << "Clip" << true << "" << "";
        QTest::newRow("a clip that failed") << "Clip" << true << "Клип не сохранён: повтор выключен."
                                            << "kvetchpad: Клип не сохранён: повтор выключен.";
        QTest::newRow("a capture asked by another user") << "Capture" << false << ""
                                                         << "kvetchpad: Only the user who runs Kvetchpad may capture.";
        QTest::newRow("a clip asked by another user") << "Clip" << false << ""
                                                      << "kvetchpad: Only the user who runs Kvetchpad may save a clip.";
    }

    void answered()
    {
        QFETCH(QString, method);
        QFETCH(bool, sameUser);
        QFETCH(QString, failure);
        QFETCH(QString, line);
        const QString name = freshName();
        // With sameUser false the peer is turned down whatever the real check says; with true the
        // real check still has to pass.
        kv::Win32InstanceChannel channel(nullptr, name, [sameUser](std::intptr_t pipe) { return sameUser && thisUser(pipe); });
        QVERIFY(channel.open());
        QSignalSpy captures(&channel, &kv::InstanceChannel::requested);
        QSignalSpy clips(&channel, &kv::InstanceChannel::clipRequested);
        Asking asking(method, name);
        const bool clip = method == QLatin1String("Clip");
        if (sameUser) {
            QVERIFY(QTest::qWaitFor([&] { return (clip ? clips : captures).size() == 1; }, 20000));
            // The asking run must go on waiting until the outcome is given, not return when its
            // request arrives.
            QVERIFY(!asking.done());
            clip ? channel.finishClip(failure) : channel.finish(failure);
        }
        // The answer is awaited before the signals are counted, so a late signal for a refused
        // request would have shown. A clip of the same user gives 0 captures and 1 clip.
        QCOMPARE(asking.result(), line);
        QCOMPARE(captures.size(), sameUser && !clip ? 1 : 0);
        QCOMPARE(clips.size(), sameUser && clip ? 1 : 0);
    }

    // Each run asking is answered, and the pipe listens again for the next.
    void oneAfterAnother()
    {
        const QString name = freshName();
        kv::Win32InstanceChannel channel(nullptr, name, thisUser);
        QVERIFY(channel.open());
        QSignalSpy captures(&channel, &kv::InstanceChannel::requested);
        // The spy keeps earlier signals, so round 3 waits for a count of 3. Each Asking is joined
        // at the end of its round, before the next one starts.
        for (int i = 1; i <= 3; ++i) {
            Asking asking(QStringLiteral("Capture"), name);
            QVERIFY(QTest::qWaitFor([&] { return captures.size() == i; }, 10000));
            channel.finish({});
            QCOMPARE(asking.result(), QString());
        }
    }

    // No finish() is called here: close() itself has to answer the request still pending.
    void closedWhileAsking()
    {
        const QString name = freshName();
        kv::Win32InstanceChannel channel(nullptr, name, thisUser);
        QVERIFY(channel.open());
        QSignalSpy captures(&channel, &kv::InstanceChannel::requested);
        Asking asking(QStringLiteral("Capture"), name);
        QVERIFY(QTest::qWaitFor([&] { return captures.size() == 1; }, 20000));
        channel.close();
        QCOMPARE(asking.result(), QStringLiteral("kvetchpad: The list was closed before the capture."));
    }

    // A name never opened and one opened and closed again must look the same to the asking run.
    void noneListening()
    {
        const QString name = freshName();
        Asking before(QStringLiteral("Capture"), name);
        QCOMPARE(before.result(), none);
        kv::Win32InstanceChannel channel(nullptr, name, thisUser);
        QVERIFY(channel.open());
        channel.close();
        Asking after(QStringLiteral("Capture"), name);
        QCOMPARE(after.result(), none);
    }

    // A second program of the user with a list open does not listen beside the first, which a
    // request could otherwise reach at random.
    void oneListenerPerName()
    {
        const QString name = freshName();
        kv::Win32InstanceChannel first(nullptr, name, thisUser);
        kv::Win32InstanceChannel second(nullptr, name, thisUser);
        QVERIFY(first.open());
        QVERIFY(!second.open());
        first.close();
        // The refused open() must leave `second` able to try again once the name is free.
        QVERIFY(second.open());
    }

    // The peer passes the user check, so it is the method's name that is refused, without a signal
    // and without the test calling finish().
    void unknownRequest()
    {
        const QString name = freshName();
        kv::Win32InstanceChannel channel(nullptr, name, thisUser);
        QVERIFY(channel.open());
        QSignalSpy captures(&channel, &kv::InstanceChannel::requested);
        Asking asking(QStringLiteral("Format"), name);
        QCOMPARE(asking.result(), QStringLiteral("kvetchpad: Kvetchpad does not know the request \"Format\"."));
        QCOMPARE(captures.size(), 0);
    }

    // A Windows security identifier in text form starts with "S-1-"; with it in the pipe's name,
    // each user gets a separate channel.
    void userNamedChannel()
    {
        const QString user = kv::Win32ProcessUser::currentText();
        QVERIFY2(user.startsWith(QLatin1String("S-1-")), qPrintable(user));
        QCOMPARE(kv::Win32InstanceChannel::userChannelName(), QStringLiteral("kvetchpad-") + user);
    }
};

QTEST_GUILESS_MAIN(TestWin32Channel)
#include "tst_win32channel.moc"
