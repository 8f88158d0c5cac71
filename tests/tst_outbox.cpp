#include "tracker/Outbox.h"
#include "tracker/OutboxSeal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QMessageAuthenticationCode>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

TrackedBug bug(const QString &list, int ordinal, const QString &description)
{
    TrackedBug b;
    b.listId = list;
    b.ordinal = ordinal;
    b.list = {QStringLiteral("12"), QStringLiteral("Игра \\n"), QStringLiteral("Тестер\r"), QStringLiteral("03.04.2026")};
    b.description = description;
    b.severity = Severity::Fatal;
    // Described already, as a staged bug's files are: the outbox does not look for them.
    b.attachments = {{QStringLiteral("shot 1.png"), 1234, QByteArray(64, 'a')},
                     {QStringLiteral("shot 1 -marked.png"), 0, QByteArray(64, 'b')}};
    return b;
}

// A failed QVERIFY here returns from this helper only, with the failure recorded. The file is
// closed on return, so the caller can read the bytes back at once.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TestOutbox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip()
    {
        OutboxEntry e;
        e.bug = bug("abc", 3, "строка\nвторая\\n\r\nконец\n");
        e.sequence = 1234567890123;
        e.state = OutboxEntry::State::Failed;
        e.posted = true;
        e.attempts = 4;
        e.nextTry = QDateTime::fromMSecsSinceEpoch(1760000000000);
        e.reason = "Redmine не принял файл\n«x»";
        e.issue = QUrl("http://127.0.0.1:3300/issues/7");
        e.notes = {"снимок shot 1.png заменён после сохранения", "второе"};
        const std::optional<OutboxEntry> back = Outbox::decode(Outbox::encode(e));
        QVERIFY(back);
        QCOMPARE(back->bug.id(), e.bug.id());
        QCOMPARE(back->bug.description, e.bug.description);
        QCOMPARE(back->bug.list.game, e.bug.list.game);
        QCOMPARE(back->bug.list.tester, e.bug.list.tester);
        QCOMPARE(back->bug.severity, e.bug.severity);
        QCOMPARE(back->bug.attachments, e.bug.attachments);
        QCOMPARE(back->sequence, e.sequence);
        QCOMPARE(back->state, e.state);
        QCOMPARE(back->posted, true);
        QCOMPARE(back->attempts, 4);
        QCOMPARE(back->nextTry, e.nextTry);
        QCOMPARE(back->reason, e.reason);
        QCOMPARE(back->issue, e.issue);
        QCOMPARE(back->notes, e.notes);
    }

    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        OutboxEntry e;
        e.bug = bug("abc", 1, "текст");
        e.sequence = 5;
        const QByteArray good = Outbox::encode(e);
        QByteArray flipped = good;
        flipped[flipped.indexOf("текст")] = 'X';
        QTest::newRow("a byte changed") << flipped << "печать не сходится";
        QTest::newRow("cut short") << good.left(good.size() - 10) << "печать не сходится";
        // What anyone can write without this user's key: the plain checksum an earlier release
        // ended its files with.
        const QByteArray body = good.left(good.lastIndexOf("seal "));
        QTest::newRow("a plain checksum") << body + "sha256 " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n'
                                          << "печать не сходится";
        QTest::newRow("sealed with another key")
            << body + "seal " + QMessageAuthenticationCode::hash(body, QByteArray(32, 'k'), QCryptographicHash::Sha256).toHex() + '\n'
            << "печать не сходится";
        QByteArray huge = good;
        huge.insert(huge.indexOf("\n") + 1, QByteArray(Outbox::largestRecord, 'x') + '\n');
        QTest::newRow("larger than any record") << huge << "слишком большой";
        QTest::newRow("empty") << QByteArray() << "не запись программы";
        QByteArray later = good;
        later.replace("kvetchpad-outbox 1", "kvetchpad-outbox 9");
        QTest::newRow("another version") << later << "другой версии";
    }

    // A damaged file is passed over with its reason; the other bugs are read and nothing is
    // removed.
    void damaged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        Outbox outbox(dir.path());
        // Supplies the healthy neighbour that must still be read. The hidden folder also has to
        // exist before writeRaw, because QFile creates no folders.
        outbox.add(bug("abc", 2, "второй"));
        const QString broken = dir.path() + "/.~kvetchpad-outbox/" + "abc-1.bug";
        writeRaw(broken, bytes);
        const Outbox::Contents c = outbox.read();
        QCOMPARE(c.entries.size(), 1);
        QCOMPARE(c.entries[0].bug.id(), QStringLiteral("abc-2"));
        QCOMPARE(c.skipped.size(), 1);
        QVERIFY2(c.skipped[0].contains("abc-1.bug") && c.skipped[0].contains(reason), qPrintable(c.skipped[0]));
        QVERIFY(QFile::exists(broken));
        // A new outbox on the same folder opens all the same.
        QCOMPARE(Outbox(dir.path()).read().entries.size(), 1);
    }

    // The seal's key is the user's, beside the settings and readable by the user alone; the
    // outbox of a folder another user (or another machine) wrote is not this user's to send.
    void sealedWithTheUsersKey()
    {
#ifdef Q_OS_WIN
        // The user's folder of settings follows no variable there: the key is this user's own, in
        // a prefix made for the run. The program keeps a folder's key for the whole run, so the
        // other user's folder for the second read is QtTest's own, which gets a key of its own.
        QTemporaryDir dir;
        Outbox(dir.path()).add(bug("abc", 1, "текст"));
        QFile key(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                  + QStringLiteral("/kvetchpad/outbox-seal.key"));
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QByteArray secret = key.readAll().trimmed();
        key.close();
        QCOMPARE(secret.size(), 64);
        QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(secret), qPrintable(f.fileName()));
        }
        QCOMPARE(Outbox(dir.path()).read().entries.size(), 1);

        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(kv::OutboxSeal::keyPath() != key.fileName());
        const Outbox::Contents c = Outbox(dir.path()).read();
        QStandardPaths::setTestModeEnabled(false);
#else
        const std::optional<QByteArray> savedConfig =
            qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? std::optional(qgetenv("XDG_CONFIG_HOME")) : std::nullopt;
        QTemporaryDir mine, theirs, dir;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mine.path()));
        Outbox(dir.path()).add(bug("abc", 1, "текст"));
        QFile key(mine.filePath("kvetchpad/outbox-seal.key"));
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(key.permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray secret = key.readAll().trimmed();
        QCOMPARE(secret.size(), 64);
        QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(secret), qPrintable(f.fileName()));
        }
        QCOMPARE(Outbox(dir.path()).read().entries.size(), 1);

        qputenv("XDG_CONFIG_HOME", QFile::encodeName(theirs.path()));
        const Outbox::Contents c = Outbox(dir.path()).read();
        if (savedConfig)
            qputenv("XDG_CONFIG_HOME", *savedConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
#endif
        QVERIFY(c.entries.isEmpty());
        QCOMPARE(c.skipped.size(), 1);
        QVERIFY2(c.skipped[0].contains("печать не сходится"), qPrintable(c.skipped[0]));
    }

    void orderAndState()
    {
        QTemporaryDir dir;
        {
            // The inner block ends this outbox before the next one opens the folder, so order and
            // state have to be on disk by then.
            Outbox outbox(dir.path());
            // Put in quicker than the clock ticks, in an order that is not the names' order.
            for (const int n : {10, 2, 33, 4})
                outbox.add(bug("L", n, "bug"));
            // This is a copy: the new state and issue reach the outbox only through write.
            OutboxEntry first = *outbox.entry("L-10");
            first.state = OutboxEntry::State::Sent;
            first.issue = QUrl("https://r.example.org/issues/1");
            outbox.write(first);
        }
        Outbox again(dir.path());
        // Must land after the entries found on disk, so a reopened outbox has to carry on their
        // order and not begin a new one.
        again.add(bug("L", 5, "later"));
        // Put in again (a bug saved a second time): the new text, its state kept.
        again.add(bug("L", 10, "new text"));
        QList<int> order;
        for (const OutboxEntry &e : again.read().entries)
            order += e.bug.ordinal;
        // Bug 10 was added again last, yet keeps its first place: a repeated add replaces the
        // text, not the position.
        QCOMPARE(order, (QList<int>{10, 2, 33, 4, 5}));
        const OutboxEntry first = *again.entry("L-10");
        QCOMPARE(first.state, OutboxEntry::State::Sent);
        QCOMPARE(first.bug.description, QStringLiteral("new text"));
        QVERIFY(QDir(dir.path() + "/.~kvetchpad-outbox").entryList(QDir::Files | QDir::Hidden).contains("L-33.bug"));
    }

    // With false as the last argument a page keeps the id it has, or gets one if it has none; with
    // true it gets a fresh id, which later calls with false return.
    void listIds()
    {
        QTemporaryDir dir;
        QString a, b;
        {
            Outbox outbox(dir.path());
            a = outbox.listId("index.html", {}, false);
            QCOMPARE(a.size(), 12);
            QCOMPARE(outbox.listId("index.html", {}, false), a);
            b = outbox.listId("отчёт 2.html", {}, true);
            QVERIFY(b != a);
        }
        Outbox again(dir.path());
        // Ids are stored in the folder, or a reopened outbox would take its old lists for new
        // ones.
        QCOMPARE(again.listId("index.html", {}, false), a);
        QCOMPARE(again.listId("отчёт 2.html", {}, false), b);
        const QString c = again.listId("index.html", {}, true);
        QVERIFY(c != a);
        QCOMPARE(again.listId("index.html", {}, false), c);
        // Renewing one page's id leaves the other page's alone.
        QCOMPARE(again.listId("отчёт 2.html", {}, false), b);
    }

    // A list made on the same page while no tracker was in use, then continued with one, is
    // another list: it gets an id of its own, or its bugs would pass for the earlier list's,
    // already sent.
    void anotherListOnTheSamePage()
    {
        QTemporaryDir dir;
        Outbox outbox(dir.path());
        const ReportHeader first{"1", "Игра", "Аня", "15.12.2026"};
        const ReportHeader second{"2", "Игра", "Аня", "16.12.2026"};
        const QString a = outbox.listId("index.html", first, true);
        // The last argument is false, so the differing number and date alone must bring about the
        // new id.
        const QString b = outbox.listId("index.html", second, false);
        QVERIFY(b != a);
        QCOMPARE(outbox.listId("index.html", second, false), b);
        // The earlier list is still found by its header: the second id was added beside the first
        // and did not replace it.
        QCOMPARE(outbox.listId("index.html", first, false), a);
    }

    // A bug staged before its page write is not waiting to be sent; saved, it is.
    void stagedUntilSaved()
    {
        QTemporaryDir dir;
        Outbox outbox(dir.path());
        TrackedBug b;
        b.listId = "L";
        b.ordinal = 1;
        b.description = "first try";
        QCOMPARE(outbox.add(b, true).state, OutboxEntry::State::Staged);
        b.description = "second try";
        QCOMPARE(outbox.add(b, true).state, OutboxEntry::State::Staged);
        // Without the second argument the add counts as saved, and the same entry moves from
        // Staged to Waiting.
        QCOMPARE(outbox.add(b).state, OutboxEntry::State::Waiting);
        QCOMPARE(outbox.entry(b.id())->bug.description, QStringLiteral("second try"));
        // Staging again never takes a bug back from the sender.
        QCOMPARE(outbox.add(b, true).state, OutboxEntry::State::Waiting);
    }
};

// A core application is enough, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
