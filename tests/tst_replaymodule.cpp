#include "ModuleFixtures.h"
#include "base/Failure.h"
#include "replay/ReplayClip.h"
#include "replay/ReplayModule.h"
#include "replay/ReplayModuleLoader.h"
#include "replay/WindowFrameSource.h"

#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// The replay's module as the program loads it: found where the built program looks, refused
// with the tester's message when it is missing, broken or of another build, its failures reaching
// the program as the program's own; and the program linking none of the libraries the module
// does, so that a start loads none of them.

namespace {

QString builtModule()
{
    return kv::ReplayModuleLoader::pathFor(QFileInfo(builtProgram()).absolutePath());
}

} // namespace

class TestReplayModule : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void refused_data()
    {
        addModuleRefusalRows(m_dir.path(), QStringLiteral("kvetchpad-replay.so"), QStringLiteral("Повтор не записывается: "),
                             QStringLiteral("модуля записи"), QStringLiteral("модуль записи"), QStringLiteral(KV_OTHER_REPLAY_MODULE));
    }

    void refused()
    {
        QFETCH(QString, path);
        QFETCH(QString, pattern);
        const QString message = failureOf([&] { kv::ReplayModuleLoader::load(path); });
        const QRegularExpression expected(QStringLiteral("^") + pattern.arg(QRegularExpression::escape(path)) + u'$');
        QVERIFY2(expected.match(message).hasMatch(), qPrintable(message));
    }

    // This test's executable sits one folder below the build's top as the program does, so it
    // finds the very module the program would, loaded once however often it is asked for.
    void loadsTheProgramsModule()
    {
        QVERIFY2(QFileInfo::exists(builtModule()), qPrintable(builtModule()));
        kv::ReplayModule &module = kv::ReplayModuleLoader::load(builtModule());
        QCOMPARE(&kv::ReplayModuleLoader::module(), &module);
        QCOMPARE(&kv::ReplayModuleLoader::load(builtModule()), &module);
    }

    // The module keeps its copies of the program's code to itself; its failures still arrive as
    // the program's Failure, with the tester's message.
    void failuresInsideTheModuleArriveWhole()
    {
        kv::ReplayModule &module = kv::ReplayModuleLoader::load(builtModule());
        QCOMPARE(failureOf([&] { module.writeClip(kv::ReplayClip{}, m_dir.filePath(QStringLiteral("clip.mp4"))); }),
                 QStringLiteral("Клип не записан: в буфере нет ни одного кадра"));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("clip.mp4"))));

        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":987");
        const QString noServer = failureOf([&] { module.windowSource(); });
        qputenv("DISPLAY", display);
        QVERIFY2(noServer.startsWith(QStringLiteral("Запись экрана невозможна: нет связи с X-сервером")),
                 qPrintable(noServer));
    }

    void programLoadsNoneOfTheModulesLibraries_data()
    {
        QTest::addColumn<QString>("library");
        for (const char *library : {"libavcodec.so", "libavformat.so", "libswscale.so", "libx264.so", "libpipewire-0.3.so"})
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

QTEST_GUILESS_MAIN(TestReplayModule)
#include "tst_replaymodule.moc"
