// The sender against a real Redmine from Debian's own packages, started by
// scripts/redmine-test-server on a free port of 127.0.0.1 once for this executable and stopped
// by its PID however the test ends. Needs root and the redmine package (scripts/install-deps
// test); skipped with the reason otherwise.
#include "base/Failure.h"
#include "tracker/HandOff.h"
#include "tracker/Outbox.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "RedmineServer.h"

#include <map>

using namespace kv;

namespace {

// The child that sends what the outbox holds until it is killed.
const char childFolderVariable[] = "KV_REDMINE_CHILD_FOLDER";
// Carries profile().address() as text; the child turns it back into a profile with fromAddress.
// The token travels in a third variable, so the child needs no command-line arguments.
const char childAddressVariable[] = "KV_REDMINE_CHILD_ADDRESS";

// Filled by main before the tests run and read by killedWhileSending, which starts this same
// executable again as the child.
QString &ownExecutable()
{
    static QString path;
    return path;
}

// Opening a HandOff on the folder is enough to start on the records already there. Nothing here
// quits the event loop, so the process lasts until the parent kills it.
int runSendingChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const TrackerProfile profile =
        TrackerProfile::fromAddress(TrackerKind::Redmine, qEnvironmentVariable(childAddressVariable));
    HandOff handOff(profile, qEnvironmentVariable("KVETCHPAD_TRACKER_TOKEN"), qEnvironmentVariable(childFolderVariable));
    return app.exec();
}

// The size must be a multiple of 4, because the generator fills whole 32-bit words: for 10 bytes
// it would write two words and leave the last two bytes uninitialized.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

class TestRedmine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Gives each test an empty folder, and with it an empty outbox. The Redmine project is not
    // emptied in between, so the tests pick out their own issues by list id.
    void init();
    void check_data();
    void check();
    void sendsInOrder();
    void stoppedWhileSending();
    void waitsForTheServer();
    void wrongToken();
    void pictureTooLarge();
    void forgedRecords();
    void swappedPicture_data();
    void swappedPicture();
    void killedWhileSending();

private:
    TrackerProfile profile() const;
    TrackedBug makeBug(const QString &listId, int ordinal, const QString &description, Severity severity,
                       const QList<qsizetype> &pictureSizes);
    // The status may stay null when the body alone matters, as when pictures are compared.
    QByteArray get(const QUrl &url, int *status = nullptr);
    QJsonObject getJson(const QString &pathAndQuery);
    // How many issues carry each id line, over the whole project.
    std::map<QString, int> issuesById();
    void expectIssue(const OutboxEntry &entry, const QString &priority);

    QNetworkAccessManager m_network;
    // The report folder of the running test: makeBug writes pictures straight into it, and the
    // outbox lives in a folder inside it.
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_skip;
};

void TestRedmine::initTestCase()
{
    // A skip here skips every test in the class, so none of them has to ask again whether Redmine
    // is installed.
    if (const QString missing = RedmineServer::unavailable(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QString error = server().start(false);
    if (!error.isEmpty())
        QFAIL(qPrintable(error));
    // Set before any test creates a HandOff. The child in killedWhileSending inherits it too,
    // since its environment starts as a copy of this process's.
    qputenv("KVETCHPAD_TRACKER_RETRY_MS", "200");
}

void TestRedmine::cleanupTestCase()
{
    server().stop(false);
}

void TestRedmine::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

// Built anew on each call, because the address and project come from the running server. Callers
// may change their copy, as check does with the project.
TrackerProfile TestRedmine::profile() const
{
    TrackerProfile p = TrackerProfile::fromAddress(TrackerKind::Redmine, server().url + "/projects/" + server().project);
    // Priorities of Debian's default data: 1 Low … 5 Immediate; Ordinary keeps the default.
    p.priorities = {"1", "1", "", "4", "5"};
    return p;
}

// Writes the picture files but queues nothing; the caller passes the bug on. Give at most two
// sizes: every index above 0 gets the same "-marked" name. For list L, ordinal 2 and two sizes the
// files are "Снимок L-2.png" and "Снимок L-2-marked.png".
TrackedBug TestRedmine::makeBug(const QString &listId, int ordinal, const QString &description, Severity severity,
                                const QList<qsizetype> &pictureSizes)
{
    TrackedBug b;
    b.listId = listId;
    b.ordinal = ordinal;
    b.list = {"3", "Сказка о тройке", "Пётр Тестеров", "16.12.2026"};
    b.description = description;
    b.severity = severity;
    for (int i = 0; i < pictureSizes.size(); ++i) {
        const QString path = m_folder->filePath(QStringLiteral("Снимок %1-%2%3.png").arg(listId).arg(ordinal).arg(i ? "-marked" : ""));
        QFile f(path);
        // qFatal is used because QVERIFY expands to a bare return, which a function with a result
        // cannot have. The file closes at the end of each pass, so its bytes are written out
        // before the caller gets the bug.
        if (!f.open(QIODevice::WriteOnly) || f.write(randomBytes(pictureSizes[i])) != pictureSizes[i])
            qFatal("cannot write %s", qPrintable(path));
        // Just the bare name is kept, and expectIssue looks it up in m_folder again. A test that
        // renames the file must change this name as well.
        b.attachments += TrackedFile{QFileInfo(path).fileName(), -1, {}};
    }
    return b;
}

QByteArray TestRedmine::get(const QUrl &url, int *status)
{
    return server().get(m_network, url, status);
}

// A status other than 200 is logged but does not fail the test. A body that is no JSON object
// gives an empty object, so the caller's own comparisons are what fail.
QJsonObject TestRedmine::getJson(const QString &pathAndQuery)
{
    int status = 0;
    const QByteArray body = get(QUrl(server().url + pathAndQuery), &status);
    if (status != 200)
        qWarning("GET %s: %d", qPrintable(pathAndQuery), status);
    return QJsonDocument::fromJson(body).object();
}

std::map<QString, int> TestRedmine::issuesById()
{
    std::map<QString, int> count;
    // Redmine hands out at most 100 issues a request, and status_id=* brings closed ones too. With
    // 250 issues the offsets are 0, 100 and 200; at 200 the sum 300 reaches the total and the loop
    // ends.
    for (int offset = 0;; offset += 100) {
        const QJsonObject page = getJson(QStringLiteral("/issues.json?project_id=%1&status_id=*&limit=100&offset=%2")
                                             .arg(server().project)
                                             .arg(offset));
        const QJsonArray issues = page.value("issues").toArray();
        for (const QJsonValue &issue : issues)
            for (QString line : issue.toObject().value("description").toString().split('\n')) {
                // Trimming drops the carriage return left when the description comes back with
                // CRLF line ends; with it the key would not match the bug's id.
                line = line.trimmed();
                // The prefix is 11 characters long with its space, hence mid(11). A prefix with
                // nothing after it has lost that space to the trimming and is not counted.
                if (line.startsWith("Kvetchpad: "))
                    ++count[line.mid(11)];
            }
        // An empty page also ends the loop, so an answer without issues cannot keep it running.
        if (issues.isEmpty() || offset + 100 >= page.value("total_count").toInt())
            return count;
    }
}

// A failed check returns from this helper but not from the test that called it, so the caller must
// look at currentTestFailed() before going on.
void TestRedmine::expectIssue(const OutboxEntry &entry, const QString &priority)
{
    QVERIFY2(entry.state == OutboxEntry::State::Sent, qPrintable(entry.reason));
    const QString path = entry.issue.path();
    QVERIFY2(path.startsWith("/issues/"), qPrintable(entry.issue.toString()));
    // The issue's path, such as /issues/42, becomes the API address once .json is appended.
    const QJsonObject issue = getJson(path + ".json?include=attachments").value("issue").toObject();
    QCOMPARE(issue.value("subject").toString(), entry.bug.subject());
    // Line ends are brought to a plain newline before the comparison, as Redmine may return the
    // text with CRLF.
    QCOMPARE(issue.value("description").toString().replace("\r\n", "\n"), entry.bug.body());
    QCOMPARE(QString::number(issue.value("priority").toObject().value("id").toInteger()), priority);
    const QJsonArray attachments = issue.value("attachments").toArray();
    // This must come before the loop: equal sizes keep the index into the bug's own attachments in
    // range.
    QCOMPARE(attachments.size(), entry.bug.attachments.size());
    for (int i = 0; i < attachments.size(); ++i) {
        const QJsonObject a = attachments[i].toObject();
        QFile file(m_folder->filePath(entry.bug.attachments[i].name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(a.value("filename").toString(), QFileInfo(file).fileName());
        // content_url is a complete address, so it goes to get() directly and not through getJson,
        // which puts the server's address in front.
        QVERIFY2(get(QUrl(a.value("content_url").toString())) == file.readAll(), "attachment differs");
    }
}

// Runs after initTestCase, so the server's key and project are already known when the rows are
// built.
void TestRedmine::check_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("error"); // a part of it; empty: the check goes through
    QTest::newRow("right") << server().key << server().project << "";
    // The project is public: only the token's own call tells a wrong one.
    QTest::newRow("wrong token") << "0123456789abcdef0123456789abcdef01234567" << server().project << "401";
    QTest::newRow("no token") << "" << server().project << "401";
    QTest::newRow("unknown project") << server().key << "no-such-game" << "не найден";
}

// "Проверить": who the token belongs to, the project's name and its priorities, in the
// caller's thread.
void TestRedmine::check()
{
    QFETCH(QString, token);
    QFETCH(QString, project);
    QFETCH(QString, error);
    TrackerProfile p = profile();
    p.project = project;
    bool done = false;
    TrackerCheck answer;
    QString message;
    // The thread is noted before the call so that the callback can compare it with the one it runs
    // in.
    QThread *caller = QThread::currentThread();
    bool inCaller = false;
    HandOff::check(p, token, this, [&](const TrackerCheck &c, const QString &e) {
        done = true;
        answer = c;
        message = e;
        inCaller = QThread::currentThread() == caller;
    });
    // The wait keeps the event loop turning, which a callback delivered to this thread through the
    // loop depends on.
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    QVERIFY(inCaller);
    if (!error.isEmpty()) {
        QVERIFY2(message.contains(error), qPrintable(message));
        // Every string contains the empty one, so without the first condition the "no token" row
        // would fail here.
        QVERIFY(token.isEmpty() || !message.contains(token));
        return;
    }
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QVERIFY2(answer.user.contains("admin"), qPrintable(answer.user));
    QCOMPARE(answer.projectName, QStringLiteral("Game"));
    QStringList priorities;
    for (const TrackerPriority &priority : answer.priorities)
        priorities += priority.id + ':' + priority.name;
    QCOMPARE(priorities, (QStringList{"1:Low", "2:Normal", "3:High", "4:Urgent", "5:Immediate"}));
}

// Several bugs with Cyrillic text and pictures arrive in the order they were saved, with the
// subject, description, priority and pictures byte for byte.
void TestRedmine::sendsInOrder()
{
    HandOff handOff(profile(), server().key, m_folder->path());
    const QString list = handOff.listId("index.html", {}, true);
    // Between them the bugs have a two-line text, characters special to HTML and JSON, one
    // unbroken 150-letter word, and none, one or two pictures. The expected priorities below
    // follow this order.
    const QList<TrackedBug> bugs{
        makeBug(list, 1, "Персонаж проваливается сквозь пол на втором уровне\nШаги: прыгнуть у двери.", Severity::Fatal,
                {300000, 310000}),
        makeBug(list, 2, "Опечатка в меню «Настройки»: «Звкук»", Severity::Nitpick, {1000}),
        makeBug(list, 3, "Без снимка; текст с <b>разметкой</b> & \\ и \"кавычками\"", Severity::Ordinary, {}),
        makeBug(list, 4, QString(150, u'ы'), Severity::Serious, {2 * 1024 * 1024}),
    };
    for (const TrackedBug &b : bugs)
        handOff.enqueue(b);
    QTRY_COMPARE_WITH_TIMEOUT(handOff.status().sent, 4, 120000);
    QCOMPARE(handOff.status().reason, QString());

    const Outbox outbox(m_folder->path());
    const QList<OutboxEntry> entries = outbox.read().entries;
    QCOMPARE(entries.size(), 4);
    // The token is in no file of the report folder, the outbox included.
    QDirIterator files(m_folder->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(server().key.toUtf8()), qPrintable(file.fileName()));
    }
    const QStringList priorities{"5", "1", "2", "4"}; // 2: Normal, the project's default
    int lastIssue = 0;
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(entries[i].bug.id(), bugs[i].id());
        expectIssue(entries[i], priorities[i]);
        // Stops at the first bug that differs; otherwise the loop would go on after a failure
        // inside expectIssue.
        if (QTest::currentTestFailed())
            return;
        // Redmine numbers issues as it creates them, so strictly rising numbers show that the bugs
        // were created in the order saved. The path /issues/42 gives 42.
        const int number = entries[i].issue.path().section('/', -1).toInt();
        QVERIFY(number > lastIssue);
        lastIssue = number;
    }
}

// The sender stopped in the middle of a large picture: the HandOff goes at once, and the next
// one sends the bug once.
void TestRedmine::stoppedWhileSending()
{
    QString list;
    {
        // The inner block is the stop under test: leaving it destroys the HandOff, and the second
        // one opens the folder after the first is gone.
        HandOff handOff(profile(), server().key, m_folder->path());
        list = handOff.listId("index.html", {}, true);
        handOff.enqueue(makeBug(list, 1, "Большой, прерван", Severity::Minor, {4 * 1024 * 1024, 4 * 1024 * 1024}));
        // Long enough for the sending to begin, while 8 MiB of pictures keep it busy.
        QTest::qWait(300);
    }
    const std::optional<OutboxEntry> cut = Outbox(m_folder->path()).entry(list + "-1");
    QVERIFY(cut);
    HandOff handOff(profile(), server().key, m_folder->path());
    QTRY_COMPARE_WITH_TIMEOUT(handOff.status().sent, 1, 60000);
    // at() throws when the id is missing, so a lost bug ends the test here as well as a doubled
    // one.
    QCOMPARE(issuesById().at(list + "-1"), 1);
}

// The server gone while bugs are saved: they wait and the status says why; the server back,
// every one is sent once.
void TestRedmine::waitsForTheServer()
{
    server().stop(true);
    // A failed check returns from the test early, and the destructor then brings the server back
    // for the tests that follow. It stands before the HandOff, so it is destroyed after it.
    struct Restart {
        ~Restart()
        {
            if (!done)
                server().start(true);
        }
        bool done = false;
    } restart;
    HandOff handOff(profile(), server().key, m_folder->path());
    const QString list = handOff.listId("index.html", {}, true);
    for (int n = 1; n <= 3; ++n)
        handOff.enqueue(makeBug(list, n, QStringLiteral("Ждёт сервер %1").arg(n), Severity::Minor, {5000}));
    QTRY_VERIFY_WITH_TIMEOUT(!handOff.status().reason.isEmpty(), 30000);
    // One snapshot, so that the checks below all speak of the same moment.
    const HandOff::Status waiting = handOff.status();
    QCOMPARE(waiting.waiting, 3);
    QCOMPARE(waiting.sent, 0);
    QVERIFY(!waiting.stopped);
    QVERIFY2(waiting.reason.contains("не ответил"), qPrintable(waiting.reason));
    QVERIFY(waiting.nextTry.isValid());
    QTest::qWait(1000);
    QCOMPARE(handOff.status().waiting, 3);

    // Set before the start, so that the destructor does not start the server a second time if a
    // later check fails.
    restart.done = true;
    // The HandOff keeps the profile it was made with, so the server has to come back at the same
    // address.
    const QString error = server().start(true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(handOff.status().sent, 3, 120000);
    QCOMPARE(handOff.status().reason, QString());
    const std::map<QString, int> issues = issuesById();
    // The count is asked first because at() throws on a missing id; a bug that did not arrive
    // compares as 0 against 1.
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(issues.count(QStringLiteral("%1-%2").arg(list).arg(n)) ? issues.at(QStringLiteral("%1-%2").arg(list).arg(n)) : 0, 1);
}

// A wrong token stops the sending with one clear reason, which never shows the token; nothing
// is lost, and the right token sends it all.
void TestRedmine::wrongToken()
{
    const QString wrong = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    QString list;
    {
        // The block ends this HandOff before the one with the right token opens the same folder;
        // the bugs pass from one to the other through the outbox on disk.
        HandOff handOff(profile(), wrong, m_folder->path());
        list = handOff.listId("index.html", {}, true);
        handOff.enqueue(makeBug(list, 1, "Первый", Severity::Minor, {1000}));
        handOff.enqueue(makeBug(list, 2, "Второй", Severity::Minor, {}));
        QTRY_VERIFY_WITH_TIMEOUT(handOff.status().stopped, 30000);
        const HandOff::Status s = handOff.status();
        QVERIFY2(s.reason.contains("ключ API") && s.reason.contains("401"), qPrintable(s.reason));
        QVERIFY(!s.reason.contains(wrong));
        // A refused token is no fault of the bugs: both stay waiting and neither counts as failed,
        // which lets the right token send them later.
        QCOMPARE(s.waiting, 2);
        QCOMPARE(s.failed, 0);
        QTest::qWait(500);
        QCOMPARE(handOff.status().waiting, 2);
    }
    HandOff handOff(profile(), server().key, m_folder->path());
    QTRY_COMPARE_WITH_TIMEOUT(handOff.status().sent, 2, 60000);
    const std::map<QString, int> issues = issuesById();
    QCOMPARE(issues.at(list + "-1"), 1);
    QCOMPARE(issues.at(list + "-2"), 1);
}

// A clip over the server's limit (5 MB by default): the bug's issue is made with its screenshot,
// the status names the clip and the server's reason, and the bugs after it go on.
void TestRedmine::pictureTooLarge()
{
    HandOff handOff(profile(), server().key, m_folder->path());
    const QString list = handOff.listId("index.html", {}, true);
    handOff.enqueue(makeBug(list, 1, "До большого", Severity::Minor, {1000}));
    // Four bytes over 5 MiB, 5242884 in all; adding 4 and not 1 keeps the size a multiple of 4, as
    // randomBytes requires.
    TrackedBug large = makeBug(list, 2, "Большой клип", Severity::Minor, {1000, 5 * 1024 * 1024 + 4});
    const QString clip = QStringLiteral("%1-2.mp4").arg(list);
    // makeBug names everything .png, while the note expected below speaks of a clip. The file and
    // the attachment's name must both change before the bug is queued.
    QVERIFY(QFile::rename(m_folder->filePath(large.attachments[1].name), m_folder->filePath(clip)));
    large.attachments[1].name = clip;
    handOff.enqueue(large);
    handOff.enqueue(makeBug(list, 3, "После большого", Severity::Minor, {1000}));
    // Failures count towards the three as well, so a refused bug ends the wait at once and shows
    // in the next comparison instead of as a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(handOff.status().sent + handOff.status().failed, 3, 120000);
    const HandOff::Status s = handOff.status();
    QCOMPARE(s.sent, 3);
    QCOMPARE(s.notes.size(), 1);
    QVERIFY2(s.notes[0].startsWith(list + "-2: клип " + clip + " не принят трекером")
                 && s.notes[0].contains("maximum allowed file size"),
             qPrintable(s.notes[0]));
    const std::optional<OutboxEntry> sent = Outbox(m_folder->path()).entry(list + "-2");
    QVERIFY(sent && sent->state == OutboxEntry::State::Sent);
    const QJsonArray attachments =
        getJson(sent->issue.path() + ".json?include=attachments").value("issue").toObject().value("attachments").toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments[0].toObject().value("filename").toString(), large.attachments[0].name);
    const std::map<QString, int> issues = issuesById();
    QCOMPARE(issues.at(list + "-3"), 1);
}

// Files put into the outbox by anyone but this program (a folder copied from a colleague, a
// share): whatever they name, nothing of it reaches the tracker, and the status names them.
void TestRedmine::forgedRecords()
{
    QTemporaryDir outside;
    const QString secret = outside.filePath("id_rsa");
    {
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Password: hunter2secret\n");
    }
    QVERIFY(QFile::link(secret, m_folder->filePath("shot.png")));
    const QString outbox = m_folder->filePath(Outbox::folderName());
    // The records are written by hand before any HandOff exists, so the outbox folder has to be
    // made here.
    QVERIFY(QDir().mkpath(outbox));
    const QByteArray severity = severityInfo(Severity::Minor).key;
    // Writes <id>-1.bug with a matching list and ordinal, so that the file's name agrees with its
    // content. The file is closed on return, before the HandOff reads the folder.
    const auto record = [&](const QByteArray &id, const QByteArray &attachment, const QByteArray &trailer) {
        QByteArray body = "kvetchpad-outbox 1\nlist=" + id + "\nordinal=1\nseverity=" + severity + "\nattachment="
                          + attachment + "\ndescription=x\nsequence=1\nstate=waiting\nposted=0\nattempts=0\n";
        // Without a trailer of its own a record gets the correct SHA-256 of all the lines above
        // it, so the first three cannot be turned away for a checksum that does not match.
        body += trailer.isEmpty() ? "sha256 " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n' : trailer;
        QFile f(outbox + '/' + id + "-1.bug");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(body);
    };
    record("absolute", secret.toUtf8(), {});
    // Both temporary folders share a parent, so this path leads out of the report folder: from
    // /tmp/a to /tmp/b it is ../b/id_rsa.
    record("parent", "../" + QFileInfo(outside.path()).fileName().toUtf8() + "/id_rsa", {});
    record("link", "shot.png", {});
    record("sealed", "24 " + QByteArray(64, 'a') + " ../id_rsa", "seal " + QByteArray(64, '0') + '\n');

    HandOff handOff(profile(), server().key, m_folder->path());
    QTRY_COMPARE_WITH_TIMEOUT(handOff.status().skipped.size(), 4, 30000);
    const HandOff::Status s = handOff.status();
    QCOMPARE(s.waiting + s.sent + s.failed, 0);
    for (const QByteArray id : {"absolute", "parent", "link", "sealed"}) {
        QVERIFY2(s.skipped.filter(QString::fromLatin1(id + "-1.bug")).size() == 1, qPrintable(s.skipped.join('\n')));
        QCOMPARE(issuesById().count(QString::fromLatin1(id + "-1")), size_t(0));
    }
}

void TestRedmine::swappedPicture_data()
{
    QTest::addColumn<QString>("swap");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link to a secret") << "link" << "заменён ссылкой на другой файл";
    QTest::newRow("a FIFO") << "fifo" << "— не обычный файл";
    QTest::newRow("other bytes") << "rewrite" << "заменён после сохранения";
}

// A waiting bug's picture changed while the server was away: the bug goes without it, with the
// reason; what took its place never goes.
void TestRedmine::swappedPicture()
{
    QFETCH(QString, swap);
    QFETCH(QString, reason);
    QTemporaryDir outside;
    const QString secret = outside.filePath("id_rsa");
    const QByteArray secretBytes = "Password: hunter2secret\n";
    {
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(secretBytes);
    }
    TrackedBug bug;
    {
        // The bug is saved through an Outbox alone, with no HandOff running, so nothing can send
        // it before the picture is swapped.
        Outbox outbox(m_folder->path());
        // The first picture is as long as the secret, 24 bytes, so in the "rewrite" row the size
        // stays the same and only the content tells the swap. The second picture is left alone and
        // must arrive.
        bug = makeBug(outbox.listId("index.html", {}, true), 1, "Снимок подменён", Severity::Minor, {secretBytes.size(), 3000});
        outbox.add(bug);
    }
    const QString picture = m_folder->filePath(bug.attachments[0].name);
    // The name must be free first, because neither a link nor a FIFO can be created over an
    // existing file.
    QVERIFY(QFile::remove(picture));
    if (swap == "link")
        QVERIFY(QFile::link(secret, picture));
    else if (swap == "fifo")
        QCOMPARE(QProcess::execute("mkfifo", {picture}), 0);
    else {
        QFile f(picture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(secretBytes);
    }

    HandOff handOff(profile(), server().key, m_folder->path());
    QTRY_COMPARE_WITH_TIMEOUT(handOff.status().sent, 1, 60000);
    const HandOff::Status s = handOff.status();
    QCOMPARE(s.notes.size(), 1);
    QVERIFY2(s.notes[0].startsWith(bug.id() + ": снимок " + bug.attachments[0].name + ' ' + reason), qPrintable(s.notes[0]));
    const OutboxEntry sent = *Outbox(m_folder->path()).entry(bug.id());
    const QJsonArray attachments =
        getJson(sent.issue.path() + ".json?include=attachments").value("issue").toObject().value("attachments").toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments[0].toObject().value("filename").toString(), bug.attachments[1].name);
    // The name was checked above; this makes sure that the bytes under it are not the secret's.
    QVERIFY(get(QUrl(attachments[0].toObject().value("content_url").toString())) != secretBytes);
}

// A sending program killed at random moments, then started again: every bug in Redmine exactly
// once with its picture.
void TestRedmine::killedWhileSending()
{
    QString list;
    Outbox outbox(m_folder->path());
    list = outbox.listId("index.html", {}, true);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childFolderVariable, m_folder->path());
    environment.insert(childAddressVariable, profile().address());
    environment.insert("KVETCHPAD_TRACKER_TOKEN", server().key);
    // 24 rounds of 2 make 48 bugs. What one child leaves unsent stays in the outbox for the next,
    // together with the new pair.
    constexpr int rounds = 24, perRound = 2;
    int ordinal = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < perRound; ++i) {
            ++ordinal;
            outbox.add(makeBug(list, ordinal, QStringLiteral("Убит на круге %1").arg(round), Severity::Serious, {40000}));
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(ownExecutable(), {});
        QVERIFY(child.waitForStarted());
        // Between 80 and 999 ms, so that the kills fall at different points of starting and
        // sending.
        QTest::qWait(int(QRandomGenerator::global()->bounded(80, 1000)));
        child.kill();
        // Waiting for the end matters: the next round adds to the outbox only once the killed
        // process is gone.
        QVERIFY(child.waitForFinished());
    }
    int sentByChildren = 0, triedAgain = 0;
    for (const OutboxEntry &e : outbox.read().entries) {
        sentByChildren += e.state == OutboxEntry::State::Sent;
        // Counts a bug tried more than once, or one marked as posted but still waiting. Both sums
        // depend on timing, so they are printed and not checked.
        triedAgain += e.attempts > 1 || (e.posted && e.state == OutboxEntry::State::Waiting);
    }
    qInfo("%d of %d bugs sent before the last start; %d cut off while being sent", sentByChildren, ordinal, triedAgain);
    HandOff handOff(profile(), server().key, m_folder->path());
    // The second condition is needed because a status with nothing counted in it also has no bugs
    // waiting.
    QTRY_VERIFY_WITH_TIMEOUT(handOff.status().waiting == 0 && handOff.status().sent > 0, 240000);
    QCOMPARE(handOff.status().sent, ordinal);
    const std::map<QString, int> issues = issuesById();
    for (int n = 1; n <= ordinal; ++n) {
        const QString id = QStringLiteral("%1-%2").arg(list).arg(n);
        // A count of 2 would mean that a kill between the creation of the issue and the record of
        // it led to a second one.
        QVERIFY2(issues.count(id) && issues.at(id) == 1, qPrintable(id));
    }
    for (const OutboxEntry &e : outbox.read().entries) {
        const QJsonArray attachments =
            getJson(e.issue.path() + ".json?include=attachments").value("issue").toObject().value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
    }
}

int main(int argc, char **argv)
{
    // Must come before anything else: the child is this same executable, and without this branch
    // it would run the tests itself.
    if (qEnvironmentVariableIsSet(childFolderVariable))
        return runSendingChild(argc, argv);
    // The link's target is the absolute path of the running program, so the child starts whatever
    // argv[0] or the current folder is.
    ownExecutable() = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    QCoreApplication app(argc, argv);
    TestRedmine test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&test, argc, argv);
    // Usually a second stop after cleanupTestCase, and after a skip one without any start, so
    // stop() has to bear a server that is not running.
    server().stop(false);
    return result;
}

#include "tst_redmine.moc"
