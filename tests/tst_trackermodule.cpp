#include "ModuleFixtures.h"
#include "base/Failure.h"
#include "tracker/TokenStore.h"
#include "tracker/TrackerModule.h"
#include "tracker/TrackerModuleLoader.h"
#include "tracker/TrackerQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>

// The tracker's module as the program loads it: found where the built program looks, refused
// with the tester's message when it is missing, broken or of another build, its failures and its
// status reaching the program as the program's own; never loaded by a run that does not use the
// tracker; and the program linking none of the libraries the module does.

namespace {

// Set in the copy of this test that runs without a module beside it.
const char childVariable[] = "KV_TRACKERMODULE_CHILD";

QString builtModule()
{
    return kv::TrackerModuleLoader::pathFor(QFileInfo(builtProgram()).absolutePath());
}

kv::TrackerProfile unreachableProfile()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return kv::TrackerProfile::fromAddress(
        kv::TrackerKind::Redmine, QStringLiteral("http://127.0.0.1:%1/projects/game").arg(probe.serverPort()));
}

// What each way into the tracker tells the tester when the module is not there, one per line.
int runWithoutModule()
{
    QTemporaryDir folder;
    QStringList said;
    said << failureOf([&] { kv::TrackerQueue(unreachableProfile(), QStringLiteral("token"), folder.path()); });
    said << kv::TokenStore::read(QStringLiteral("redmine http://127.0.0.1/projects/game")).problem;
    const kv::TokenStore::Result written =
        kv::TokenStore::write(QStringLiteral("redmine http://127.0.0.1/projects/game"), QStringLiteral("key"));
    said << (written.inKeyring ? QStringLiteral("(in the keyring)") : written.problem);
    QString checked = QStringLiteral("(no answer)");
    QObject context;
    kv::TrackerQueue::check(unreachableProfile(), QStringLiteral("token"), &context,
                            [&](const kv::TrackerCheck &, const QString &error) { checked = error; });
    said << checked;
    kv::TrackerQueue::endChecks();
    QTextStream(stdout) << said.join(u'\n') << '\n';
    return 0;
}

} // namespace

class TestTrackerModule : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Before anything here loads it: the program's end asks the module to stop its checks, and
    // must not load it to do so.
    void endingLoadsNothing()
    {
        kv::TrackerQueue::endChecks();
        QCOMPARE(kv::TrackerModuleLoader::loaded(), nullptr);
    }

    void refused_data()
    {
        addModuleRefusalRows(m_dir.path(), QStringLiteral("kvetchpad-tracker.so"), QStringLiteral("Трекер недоступен: "),
                             QStringLiteral("модуля трекера"), QStringLiteral("модуль трекера"), QStringLiteral(KV_OTHER_TRACKER_MODULE));
    }

    void refused()
    {
        QFETCH(QString, path);
        QFETCH(QString, pattern);
        const QString message = failureOf([&] { kv::TrackerModuleLoader::load(path); });
        const QRegularExpression expected(QStringLiteral("^") + pattern.arg(QRegularExpression::escape(path)) + u'$');
        QVERIFY2(expected.match(message).hasMatch(), qPrintable(message));
        QCOMPARE(kv::TrackerModuleLoader::loaded(), nullptr);
    }

    // A copy of this test in a folder with no module beside it: every way into the tracker
    // says why in the tester's words, none throws anything else or crashes.
    void missingModuleIsSaidEverywhere()
    {
        const QString bin = m_dir.filePath(QStringLiteral("alone/bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString copy = bin + QStringLiteral("/tst_trackermodule");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        environment.remove(QStringLiteral("KVETCHPAD_TRACKER_TOKEN"));
        child.setProcessEnvironment(environment);
        child.start(copy, {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QString missing = QStringLiteral("Трекер недоступен: нет модуля трекера \"%1\". Переустановите программу.")
                                    .arg(kv::TrackerModuleLoader::pathFor(bin));
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
                 QStringList(4, missing));
    }

    // This test's executable sits one folder below the build's top as the program does, so it
    // finds the very module the program would, loaded once however often it is asked for.
    void loadsTheProgramsModule()
    {
        QVERIFY2(QFileInfo::exists(builtModule()), qPrintable(builtModule()));
        kv::TrackerModule &module = kv::TrackerModuleLoader::load(builtModule());
        QCOMPARE(&kv::TrackerModuleLoader::module(), &module);
        QCOMPARE(kv::TrackerModuleLoader::loaded(), &module);
        QCOMPARE(&kv::TrackerModuleLoader::load(builtModule()), &module);
    }

    // The module keeps its copies of the program's code to itself; its failures still arrive as
    // the program's Failure with the tester's message, its status changes as the queue's signal.
    void queueThroughTheModule()
    {
        const QString gone = m_dir.filePath(QStringLiteral("gone"));
        QCOMPARE(failureOf([&] { kv::TrackerQueue(unreachableProfile(), QStringLiteral("token"), gone); }),
                 QStringLiteral("Не удалось открыть папку «%1» для отправки в трекер. %2")
                     .arg(gone, kv::systemErrorText(ENOENT)));

        QTemporaryDir folder;
        kv::TrackerQueue queue(unreachableProfile(), QStringLiteral("token"), folder.path());
        QSignalSpy changed(&queue, &kv::TrackerQueue::statusChanged);
        kv::TrackedBug bug;
        bug.listId = queue.listId(QStringLiteral("index.html"), {}, true);
        bug.ordinal = 1;
        bug.description = QStringLiteral("Баг 1");
        queue.enqueue(bug);
        QVERIFY(!changed.isEmpty());
        QTRY_VERIFY(!queue.status().reason.isEmpty());
        QCOMPARE(queue.status().waiting, 1);
        QVERIFY2(queue.status().reason.contains(QStringLiteral("не ответил")), qPrintable(queue.status().reason));
    }

    void checkThroughTheModule()
    {
        QObject context;
        QString error;
        bool answered = false;
        kv::TrackerQueue::check(unreachableProfile(), QStringLiteral("token"), &context,
                                [&](const kv::TrackerCheck &, const QString &e) {
                                    error = e;
                                    answered = true;
                                });
        QTRY_VERIFY(answered);
        QVERIFY2(error.contains(QStringLiteral("не ответил")), qPrintable(error));
        kv::TrackerQueue::endChecks();
    }

    void programLoadsNoneOfTheModulesLibraries_data()
    {
        QTest::addColumn<QString>("library");
        for (const char *library : {"libQt6Network.so", "libqt6keychain.so", "libgssapi_krb5.so"})
            QTest::newRow(library) << QString::fromLatin1(library);
    }

    void programLoadsNoneOfTheModulesLibraries()
    {
        QFETCH(QString, library);
        const QString program = librariesOf(builtProgram());
        const QString module = librariesOf(builtModule());
        QVERIFY2(program.contains(QStringLiteral("libQt6Widgets.so")), qPrintable(program));
        QVERIFY2(module.contains(library), qPrintable(module));
        QVERIFY2(!program.contains(library), qPrintable(program));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(childVariable))
        return runWithoutModule();
    TestTrackerModule test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trackermodule.moc"
