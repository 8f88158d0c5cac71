// A list made through the real windows reaches a real Redmine: picked, pasted, captured and
// marked screenshots and Cyrillic text arrive as issues with the right subject, description,
// priority and pictures, in order. The program runs as a process of its own with the token in
// its environment, so that its command line and standard error can be read as another user
// would; the token is then looked for in everything the program wrote.
#include "base/HeldFolder.h"
#include "capture/ScreenGrabber.h"
#include "report/DraftKeeper.h"
#include "tracker/Outbox.h"
#include "tracker/TokenStore.h"
#include "tracker/TrackerProfile.h"
#include "tracker/TrackerQueue.h"
#include "tracker/TrackerSettings.h"
#include "ui/Program.h"
#include "ui/TrackerLink.h"
#include "ui/TrackerWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "widgets/Application.h"
#include "MarkingFlow.h"
#include "ModalHelpers.h"
#include "RedmineServer.h"
#include "ScreenshotFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

const char childFolderVariable[] = "KV_TRACKER_WINDOWS_FOLDER";
const char childShotsVariable[] = "KV_TRACKER_WINDOWS_SHOTS";
const char childTrackerVariable[] = "KV_TRACKER_WINDOWS_TRACKER";

QString &ownExecutable()
{
    static QString path;
    return path;
}

QImage picture(QRgb colour, const QSize &size = QSize(200, 150))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    for (int x = 0; x < size.width(); ++x)
        image.setPixel(x, x * size.height() / size.width(), qRgb(x % 256, 255 - x % 256, 7));
    return image;
}

[[noreturn]] void childFails(const QString &what)
{
    std::printf("failed: %s\n", qPrintable(what));
    std::fflush(stdout);
    std::_Exit(3);
}

struct SavedBug {
    QString text;
    kv::Severity severity;
};

// The bugs as the tester saves them; the list's number is 21.
const QList<SavedBug> &savedBugs()
{
    static const QList<SavedBug> bugs{
        {QStringLiteral("Текстура моста пропала\nпосле загрузки сохранения"), kv::Severity::Fatal},
        {QStringLiteral("Вставленный кадр: «кавычки» & <теги>"), kv::Severity::Minor},
        {QStringLiteral("Снятое окно игры"), kv::Severity::Ordinary},
        {QStringLiteral("Размеченный скриншот с рамкой"), kv::Severity::Serious},
    };
    return bugs;
}

// The program in a process of its own: Create, four bugs through Next and Finish, then it waits
// until the outbox is empty and says how it went.
int runProgramWithList(int argc, char **argv)
{
    QApplication app(argc, argv);
    kv::setUpApplication();
    TrackerLink::setRunProfile(kv::TrackerProfile::fromArgument(qEnvironmentVariable(childTrackerVariable)));
    const QString folder = qEnvironmentVariable(childFolderVariable);
    const QString shots = qEnvironmentVariable(childShotsVariable);
    std::shared_ptr<const kv::HeldFolder> held;
    if (kv::HeldFolder::open(folder, held) != 0)
        childFails(QStringLiteral("cannot open the report folder"));
    createWindows();
    Form2->setReportFolder(held);
    Form2->show();
    ErrorBoxAnswerer boxes;
    boxes.start();
    Form2->nomer->setText(QStringLiteral("21"));
    Form2->imya->setText(QStringLiteral("Дальний рубеж"));
    Form2->tester->setText(QStringLiteral("Аня"));
    Form2->data->setText(QStringLiteral("16.12.2026"));
    QTimer::singleShot(0, qApp, [&] {
        const auto save = [&](int index, QPushButton *button) {
            Form1->opisanie->setPlainText(savedBugs()[index].text);
            Form1->setSeverity(savedBugs()[index].severity);
            const QStringList errors = boxes.raisedBy(button);
            if (!errors.isEmpty())
                childFails(button->text() + QStringLiteral(": ") + errors.join(u'|'));
        };
        Form1->Panel1Drop(shots + QStringLiteral("/мост 1.png"));
        save(0, Form1->Button2);
        Form1->Panel1ImageDrop(picture(qRgb(200, 30, 30)));
        save(1, Form1->Button2);
        auto *capture = Form1->findChild<kv::ScreenGrabber *>();
        if (capture == nullptr)
            childFails(QStringLiteral("no capture"));
        Q_EMIT capture->taken(picture(qRgb(30, 200, 30), QSize(320, 200)));
        save(2, Form1->Button2);
        Form1->Panel1Drop(shots + QStringLiteral("/рамка.png"));
        markWithABox();
        if (!Form1->screenshotMarked())
            childFails(QStringLiteral("the screenshot was not marked"));
        save(3, Form1->Button3);
    });
    const QStringList errors = boxes.raisedBy(Form2->Button3);
    if (!errors.isEmpty())
        childFails(QStringLiteral("Create: ") + errors.join(u'|'));
    kv::TrackerQueue *handOff = TrackerLink::handOff(held->path());
    if (handOff == nullptr)
        childFails(QStringLiteral("no hand-off after Finish"));
    QElapsedTimer waited;
    waited.start();
    while (handOff->status().waiting > 0 && waited.elapsed() < 240000)
        QTest::qWait(50);
    const kv::TrackerQueue::Status status = handOff->status();
    std::printf("sent %d waiting %d failed %d reason %s\n", status.sent, status.waiting, status.failed,
                qPrintable(status.reason));
    std::fflush(stdout);
    destroyWindows();
    return 0;
}

} // namespace

class TestTrackerWindows : public QObject {
    Q_OBJECT

    QNetworkAccessManager m_network;
    QTemporaryDir m_work;

    QByteArray get(const QString &urlOrPath)
    {
        return server().get(m_network, urlOrPath.startsWith(u'/') ? QUrl(server().url + urlOrPath) : QUrl(urlOrPath));
    }

    // Every file below `folder`, hidden ones included, that holds `secret`.
    static QStringList filesHolding(const QString &folder, const QByteArray &secret)
    {
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (fileBytes(path).contains(secret))
                found << path;
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = RedmineServer::unavailable(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QVERIFY(m_work.isValid());
        const QString error = server().start(false);
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
    }

    void cleanupTestCase() { server().stop(false); }

    void listArrivesThroughTheWindows()
    {
        const QString folder = m_work.filePath(QStringLiteral("list"));
        const QString shots = m_work.filePath(QStringLiteral("shots"));
        const QString config = m_work.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(shots) && QDir().mkpath(config));
        QVERIFY(picture(qRgb(90, 90, 90), QSize(640, 360)).save(shots + QStringLiteral("/мост 1.png")));
        QVERIFY(picture(qRgb(250, 250, 250)).save(shots + QStringLiteral("/рамка.png")));
        const QString address = server().url + QStringLiteral("/projects/") + server().project;

        // The tester's saved mapping of severities to Debian's default priorities (1 Low …
        // 5 Immediate) applies to the run's tracker, which is the same project.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        {
            kv::TrackerProfile saved = kv::TrackerProfile::fromAddress(kv::TrackerKind::Redmine, address);
            saved.priorities[size_t(kv::Severity::Fatal)] = QStringLiteral("5");
            saved.priorities[size_t(kv::Severity::Serious)] = QStringLiteral("4");
            saved.priorities[size_t(kv::Severity::Minor)] = QStringLiteral("1");
            const std::unique_ptr<QSettings> settings = kv::TrackerSettings::open();
            kv::TrackerSettings::save(*settings, saved);
        }
        const QMap<kv::Severity, QString> priorityNames{{kv::Severity::Fatal, QStringLiteral("Immediate")},
                                                        {kv::Severity::Serious, QStringLiteral("Urgent")},
                                                        {kv::Severity::Minor, QStringLiteral("Low")},
                                                        {kv::Severity::Ordinary, QStringLiteral("Normal")}};

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childFolderVariable), folder);
        environment.insert(QString::fromLatin1(childShotsVariable), shots);
        environment.insert(QString::fromLatin1(childTrackerVariable), QStringLiteral("redmine:") + address);
        environment.insert(QStringLiteral("KVETCHPAD_TRACKER_TOKEN"), server().key);
        environment.insert(QStringLiteral("KVETCHPAD_TRACKER_RETRY_MS"), QStringLiteral("200"));
        program.setProcessEnvironment(environment);
        program.start(ownExecutable(), {});
        QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));
        // The kernel fills in the arguments a moment after the started program's exec, so an
        // early read can find none.
        QByteArray commandLine;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(commandLine = fileBytes(QStringLiteral("/proc/%1/cmdline").arg(program.processId()))).isEmpty(), 10000);
        QVERIFY2(!commandLine.contains(server().key.toUtf8()), "the token is on the program's command line");
        QVERIFY2(program.waitForFinished(300000), "the program did not end");
        const QByteArray out = program.readAllStandardOutput();
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(out.startsWith("sent 4 waiting 0 failed 0"), out.constData());

        const QByteArray token = server().key.toUtf8();
        QVERIFY2(!err.contains(token), "the token is on standard error");
        QCOMPARE(filesHolding(folder, token), QStringList());
        QCOMPARE(filesHolding(config, token), QStringList());

        const QJsonArray issues =
            QJsonDocument::fromJson(get(QStringLiteral("/issues.json?project_id=%1&status_id=*&sort=id&include=attachments")
                                            .arg(server().project)))
                .object()
                .value(QStringLiteral("issues"))
                .toArray();
        QCOMPARE(issues.size(), savedBugs().size());
        // The pictures each bug's page block names, and the picked file a marked copy was made of,
        // copied beside the report.
        const QList<QStringList> pictures{{QStringLiteral("мост 1.png")},
                                          {QStringLiteral("21-2.png")},
                                          {QStringLiteral("21-3.png")},
                                          {QStringLiteral("рамка.png"), QStringLiteral("рамка-marked.png")}};
        QCOMPARE(fileBytes(QDir(folder).filePath(QStringLiteral("рамка.png"))), fileBytes(shots + QStringLiteral("/рамка.png")));
        for (qsizetype i = 0; i < issues.size(); ++i) {
            const int ordinal = int(i) + 1;
            const QJsonObject brief = issues[i].toObject();
            const QJsonObject issue =
                QJsonDocument::fromJson(
                    get(QStringLiteral("/issues/%1.json?include=attachments").arg(brief.value(QStringLiteral("id")).toInt())))
                    .object()
                    .value(QStringLiteral("issue"))
                    .toObject();
            const SavedBug &bug = savedBugs()[i];
            QCOMPARE(issue.value(QStringLiteral("subject")).toString(),
                     QStringLiteral("[21-%1] ").arg(ordinal) + bug.text.section(u'\n', 0, 0));
            const QString description = issue.value(QStringLiteral("description")).toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            QVERIFY2(description.startsWith(bug.text), qPrintable(description));
            QVERIFY(description.contains(QStringLiteral("Игра: Дальний рубеж")));
            QVERIFY(description.contains(QStringLiteral("Тестер: Аня")));
            QVERIFY(description.contains(kv::severityText(bug.severity)));
            QCOMPARE(issue.value(QStringLiteral("priority")).toObject().value(QStringLiteral("name")).toString(),
                     priorityNames.value(bug.severity));
            const QJsonArray attachments = issue.value(QStringLiteral("attachments")).toArray();
            QCOMPARE(attachments.size(), pictures[i].size());
            for (qsizetype a = 0; a < attachments.size(); ++a) {
                const QString expected = pictures[i][a];
                const QString path = expected.startsWith(u'/') ? expected : QDir(folder).filePath(expected);
                const QJsonObject attachment = attachments[a].toObject();
                QCOMPARE(attachment.value(QStringLiteral("filename")).toString(), QFileInfo(path).fileName());
                QVERIFY2(get(attachment.value(QStringLiteral("content_url")).toString()) == fileBytes(path),
                         qPrintable(path));
            }
        }
    }

    // Without a keyring a run starts with no key or a wrong one, and the open list's bugs wait
    // on the refusal; the right key saved in "Трекер" sends them from the running hand-off,
    // which the next list then goes on using.
    void keySavedWhileBugsWait()
    {
        const QString folder = m_work.filePath(QStringLiteral("waiting"));
        const QString config = m_work.filePath(QStringLiteral("waiting-config"));
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(config));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kvetchpad-test-bus");
        qunsetenv("KVETCHPAD_TRACKER_TOKEN");
        kv::TrackerProfile saved = kv::TrackerProfile::fromAddress(
            kv::TrackerKind::Redmine, server().url + QStringLiteral("/projects/") + server().project);
        saved.sendNewLists = true;
        kv::TrackerSettings::save(*kv::TrackerSettings::open(), saved);
        const QString wrong = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        QVERIFY(!kv::TokenStore::write(TrackerLink::account(saved), wrong).inKeyring);

        kv::TrackerQueue *handOff = TrackerLink::handOff(folder);
        QVERIFY(handOff != nullptr);
        const QString list = handOff->listId(QStringLiteral("index.html"), {}, true);
        for (int ordinal = 1; ordinal <= 2; ++ordinal) {
            kv::TrackedBug bug;
            bug.listId = list;
            bug.ordinal = ordinal;
            bug.list = {QStringLiteral("30"), QStringLiteral("Дальний рубеж"), QStringLiteral("Аня"),
                        QStringLiteral("16.12.2026")};
            bug.description = QStringLiteral("Ждёт ключа %1").arg(ordinal);
            handOff->enqueue(bug);
        }
        QTRY_VERIFY_WITH_TIMEOUT(handOff->status().stopped, 30000);
        QVERIFY2(handOff->status().reason.contains(QStringLiteral("401")), qPrintable(handOff->status().reason));
        QCOMPARE(handOff->status().waiting, 2);

        {
            TrackerWindow window;
            QCOMPARE(window.token->text(), wrong);
            window.token->setText(server().key);
            window.SaveClick();
        }
        QTRY_COMPARE_WITH_TIMEOUT(handOff->status().sent, 2, 30000);
        QVERIFY(!handOff->status().stopped);
        QCOMPARE(TrackerLink::handOff(folder), handOff);

        const QList<kv::OutboxEntry> entries = kv::Outbox(folder).read().entries;
        QCOMPARE(entries.size(), 2);
        for (const kv::OutboxEntry &entry : entries) {
            QCOMPARE(entry.state, kv::OutboxEntry::State::Sent);
            const QJsonObject issue = QJsonDocument::fromJson(get(entry.issue.path() + QStringLiteral(".json")))
                                          .object()
                                          .value(QStringLiteral("issue"))
                                          .toObject();
            QCOMPARE(issue.value(QStringLiteral("subject")).toString(), entry.bug.subject());
        }
        TrackerLink::release();
    }
};

int main(int argc, char **argv)
{
    ownExecutable() = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (qEnvironmentVariableIsSet(childFolderVariable))
        return runProgramWithList(argc, argv);
    QApplication app(argc, argv);
    TestTrackerWindows test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tracker_windows.moc"
