#include "tracker/HandOff.h"
#include "tracker/Outbox.h"
#include "RecordingHttpServer.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

TrackedBug bug(const QString &list, int ordinal)
{
    TrackedBug b;
    b.listId = list;
    b.ordinal = ordinal;
    b.description = QStringLiteral("Баг %1").arg(ordinal);
    return b;
}

// A loopback port that nothing listens on: every connection is refused at once.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// The sender without a server; the real one is tst_redmine's.
class TestHandOff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("KVETCHPAD_TRACKER_RETRY_MS", "100"); }

    // Nothing answers: the bugs wait in the outbox in their order, the status says why and
    // when the next try is, and a new HandOff still has them all.
    void unreachable()
    {
        QTemporaryDir dir;
        const TrackerProfile profile = TrackerProfile::fromAddress(
            TrackerKind::Redmine, QStringLiteral("http://127.0.0.1:%1/projects/game").arg(closedPort()));
        QString list;
        {
            HandOff handOff(profile, QStringLiteral("token"), dir.path());
            QSignalSpy changed(&handOff, &HandOff::statusChanged);
            list = handOff.listId(QStringLiteral("index.html"), {}, true);
            for (int n = 1; n <= 3; ++n)
                handOff.enqueue(bug(list, n));
            QTRY_VERIFY(!handOff.status().reason.isEmpty());
            const HandOff::Status s = handOff.status();
            QCOMPARE(s.waiting, 3);
            QCOMPARE(s.sent + s.failed, 0);
            QVERIFY(!s.stopped);
            QVERIFY(s.nextTry.isValid());
            QVERIFY2(s.reason.contains(QStringLiteral("не ответил")), qPrintable(s.reason));
            QVERIFY(!s.reason.contains(QStringLiteral("token")));
            QVERIFY(changed.size() > 0);
            // A few tries later nothing has moved.
            QTest::qWait(400);
            QCOMPARE(handOff.status().waiting, 3);
        }
        QList<int> order;
        for (const OutboxEntry &e : Outbox(dir.path()).read().entries) {
            QCOMPARE(e.state, OutboxEntry::State::Waiting);
            order += e.bug.ordinal;
        }
        QCOMPARE(order, (QList<int>{1, 2, 3}));
        HandOff again(profile, QStringLiteral("token"), dir.path());
        QTRY_COMPARE(again.status().waiting, 3);
        QCOMPARE(again.listId(QStringLiteral("index.html"), {}, false), list);
    }

    // A kill between the page write and the hand-off: the list sends the staged bugs its page
    // has, and keeps the one on screen staged, whether it is continued or the tester answers
    // "Нет" and starts a new list beside the kept page.
    void continuedListSendsWhatThePageHas_data()
    {
        QTest::addColumn<bool>("continued");
        QTest::newRow("continued") << true;
        QTest::newRow("kept, a new list started") << false;
    }

    void continuedListSendsWhatThePageHas()
    {
        QFETCH(bool, continued);
        QTemporaryDir dir;
        const TrackerProfile profile = TrackerProfile::fromAddress(
            TrackerKind::Redmine, QStringLiteral("http://127.0.0.1:%1/projects/game").arg(closedPort()));
        QString list;
        {
            HandOff handOff(profile, QStringLiteral("token"), dir.path());
            list = handOff.listId(QStringLiteral("index.html"), {}, true);
            handOff.stage(bug(list, 1));
            handOff.stage(bug(list, 2));
            QTest::qWait(200);
            QCOMPARE(handOff.status().waiting, 0);
        }
        HandOff again(profile, QStringLiteral("token"), dir.path());
        if (continued) {
            QCOMPARE(again.listId(QStringLiteral("index.html"), {}, false), list);
            again.commitStaged(list, 2);
        } else {
            again.commitKept(QStringLiteral("index.html"), {}, 2);
            QVERIFY(again.listId(QStringLiteral("index.html"), {}, true) != list);
        }
        QTRY_COMPARE(again.status().waiting, 1);
        QCOMPARE(Outbox(dir.path()).entry(bug(list, 2).id())->state, OutboxEntry::State::Staged);
    }

    // Two senders on one outbox (a sender outlives its list, and a new list starts in the
    // folder): only one sends, the other says why and takes over once the first has gone.
    void oneSenderPerOutbox()
    {
        QTemporaryDir dir;
        const TrackerProfile profile = TrackerProfile::fromAddress(
            TrackerKind::Redmine, QStringLiteral("http://127.0.0.1:%1/projects/game").arg(closedPort()));
        auto first = std::make_unique<HandOff>(profile, QString(), dir.path());
        first->enqueue(bug(QStringLiteral("abc"), 1));
        QTRY_VERIFY(first->status().reason.contains(QStringLiteral("не ответил")));
        HandOff second(profile, QString(), dir.path());
        QTRY_VERIFY(second.status().reason.contains(QStringLiteral("другая запущенная программа")));
        QCOMPARE(second.status().waiting, 1);
        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(second.status().reason.contains(QStringLiteral("не ответил")), 10000);
    }

    // A token the tracker refuses stops the sender at once with the reason; the bugs are kept.
    void refusedTokenStops()
    {
        QTemporaryDir dir;
        RecordingHttpServer server;
        server.on("POST", "/uploads.json", {RecordingHttpServer::Response::Kind::Answer, 401, {}, {}});
        server.on("POST", "/issues.json", {RecordingHttpServer::Response::Kind::Answer, 401, {}, {}});
        const TrackerProfile profile = TrackerProfile::fromArgument(
            QStringLiteral("redmine:") + server.url().toString() + QStringLiteral("/projects/game"));
        HandOff handOff(profile, QStringLiteral("wrong-key"), dir.path());
        handOff.enqueue(bug(QStringLiteral("abc"), 1));
        handOff.enqueue(bug(QStringLiteral("abc"), 2));
        QTRY_VERIFY(handOff.status().stopped);
        QCOMPARE(handOff.status().waiting, 2);
        QVERIFY2(!handOff.status().reason.isEmpty(), "no reason given");
        QVERIFY(!handOff.status().reason.contains(QStringLiteral("wrong-key")));
        QCOMPARE(server.requests().size(), 1);
    }

    // The tester saves another key and tracker while bugs wait: the sender goes on with them at
    // once, whether the old key was refused or a request to the old tracker still hangs.
    void retargetSendsToTheNewTracker_data()
    {
        QTest::addColumn<int>("oldAnswer");
        QTest::newRow("refused key") << 401;
        QTest::newRow("request hanging") << 0;
    }

    void retargetSendsToTheNewTracker()
    {
        QFETCH(int, oldAnswer);
        QTemporaryDir dir;
        auto old = std::make_unique<RecordingHttpServer>();
        const RecordingHttpServer::Response oldResponse =
            oldAnswer ? RecordingHttpServer::Response{RecordingHttpServer::Response::Kind::Answer, oldAnswer, {}, {}}
                      : RecordingHttpServer::Response{RecordingHttpServer::Response::Kind::Silent, 0, {}, {}};
        old->on("POST", "/issues.json", oldResponse);
        RecordingHttpServer fresh;
        fresh.on("GET", "/issues.json", RecordingHttpServer::Response::json(200, R"({"issues":[]})"));
        fresh.on("POST", "/issues.json", RecordingHttpServer::Response::json(201, R"({"issue":{"id":7}})"));
        const auto profileAt = [](const RecordingHttpServer &server) {
            return TrackerProfile::fromArgument(QStringLiteral("redmine:") + server.url().toString()
                                                + QStringLiteral("/projects/game"));
        };
        HandOff handOff(profileAt(*old), QStringLiteral("wrong-key"), dir.path());
        handOff.enqueue(bug(QStringLiteral("abc"), 1));
        handOff.enqueue(bug(QStringLiteral("abc"), 2));
        if (oldAnswer)
            QTRY_VERIFY(handOff.status().stopped);
        else
            QTRY_COMPARE(old->requests().size(), 1);

        TrackerProfile saved = profileAt(fresh);
        saved.priorities[size_t(Severity::Ordinary)] = QStringLiteral("4");
        handOff.retarget(saved, QStringLiteral("right-key"));
        if (!oldAnswer) {
            // The call reaches the sender inside the hanging request's loop; the request ends
            // only when its server goes.
            QTest::qWait(200);
            old.reset();
        }
        QTRY_COMPARE_WITH_TIMEOUT(handOff.status().sent, 2, 10000);
        const HandOff::Status s = handOff.status();
        QCOMPARE(s.waiting, 0);
        QVERIFY(!s.stopped);
        QVERIFY2(s.reason.isEmpty(), qPrintable(s.reason));
        int created = 0;
        for (const RecordingHttpServer::Request &r : fresh.requests()) {
            QCOMPARE(r.header("X-Redmine-API-Key"), QByteArray("right-key"));
            if (r.method == "POST") {
                ++created;
                QCOMPARE(r.json()["issue"]["priority_id"].toInteger(), 4);
            }
        }
        QCOMPARE(created, 2);
    }

    void retryAfterIsHonoured_data()
    {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QByteArray>("firstRetryMs");
        QTest::addColumn<qint64>("waitMs");
        QTest::newRow("the server asks for longer than the back-off") << QByteArray("60") << QByteArray("100") << qint64(60000);
        QTest::newRow("the back-off is longer than the server asks") << QByteArray("1") << QByteArray("30000") << qint64(30000);
    }

    // A busy server that says when to come back is not asked before that, nor before the
    // back-off's own wait.
    void retryAfterIsHonoured()
    {
        QFETCH(QByteArray, retryAfter);
        QFETCH(QByteArray, firstRetryMs);
        QFETCH(qint64, waitMs);
        qputenv("KVETCHPAD_TRACKER_RETRY_MS", firstRetryMs);
        const auto restore = qScopeGuard([] { qputenv("KVETCHPAD_TRACKER_RETRY_MS", "100"); });
        QTemporaryDir dir;
        RecordingHttpServer server;
        server.on("POST", "/issues.json", RecordingHttpServer::Response::json(503, "", {{"Retry-After", retryAfter}}));
        const TrackerProfile profile = TrackerProfile::fromArgument(
            QStringLiteral("redmine:") + server.url().toString() + QStringLiteral("/projects/game"));
        const QDateTime before = QDateTime::currentDateTimeUtc();
        HandOff handOff(profile, QStringLiteral("key"), dir.path());
        handOff.enqueue(bug(QStringLiteral("abc"), 1));
        QTRY_VERIFY(handOff.status().nextTry.isValid());
        const QDateTime next = handOff.status().nextTry;
        QVERIFY2(before.msecsTo(next) >= waitMs, qPrintable(next.toString(Qt::ISODateWithMs)));
        // The longer of the two, not both one after the other.
        QVERIFY2(QDateTime::currentDateTimeUtc().msecsTo(next) <= waitMs, qPrintable(next.toString(Qt::ISODateWithMs)));
        QCOMPARE(Outbox(dir.path()).entry(bug(QStringLiteral("abc"), 1).id())->nextTry, next);
        QCOMPARE(handOff.status().waiting, 1);
        QCOMPARE(server.requests().size(), 1);
    }

    // A damaged record is reported and passed over; the bugs beside it still count.
    void damagedRecord()
    {
        QTemporaryDir dir;
        const TrackerProfile profile = TrackerProfile::fromAddress(
            TrackerKind::Redmine, QStringLiteral("http://127.0.0.1:%1/projects/game").arg(closedPort()));
        {
            Outbox outbox(dir.path());
            outbox.add(bug(QStringLiteral("abc"), 1));
            outbox.add(bug(QStringLiteral("abc"), 2));
        }
        QFile broken(dir.filePath(Outbox::folderName() + QStringLiteral("/abc-1.bug")));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("kvetchpad-outbox 1\nlist=abc\n");
        broken.close();
        HandOff handOff(profile, QString(), dir.path());
        QTRY_COMPARE(handOff.status().skipped.size(), 1);
        QVERIFY(handOff.status().skipped[0].contains(QStringLiteral("abc-1.bug")));
        QCOMPARE(handOff.status().waiting, 1);
        QVERIFY(broken.exists());
    }
};

QTEST_GUILESS_MAIN(TestHandOff)
#include "tst_handoff.moc"
