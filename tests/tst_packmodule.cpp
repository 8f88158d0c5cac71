#include "ModuleFixtures.h"
#include "app/ProgramFolder.h"
#include "base/Failure.h"
#include "base/HeldFolder.h"
#include "report/PackModule.h"
#include "report/PackModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// The pack's module as the program loads it: found where the built program looks, from an
// executable started by path, by a link or by a bare name on PATH; refused with the tester's
// message when it is missing, broken or of another build; its archives and its failures reaching
// the program as the program's own; and the program linking none of the libraries it does.

namespace {

QString builtModule()
{
    return kv::PackModuleLoader::pathFor(QFileInfo(builtProgram()).absolutePath());
}

// A finished list of game "Game", number 7, with its one picture, in `folder`.
bool makeList(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile page(folder + QStringLiteral("/index.html"));
    if (!page.open(QIODevice::WriteOnly))
        return false;
    page.write("<!DOCTYPE html>\r\n<html><head>\r\n"
               "<title>\xd2\xe5\xf1\xf2\xe8\xf0\xee\xe2\xe0\xed\xe8\xe5 \xe8\xe3\xf0\xfb Game</title>\r\n"
               "</head><body>\r\n<h2></h2>\r\n"
               "<h3>\xce\xf2\xf7\xe5\xf2 \xee\xe1 \xee\xf8\xe8\xe1\xea\xe0\xf5 \xb9 7</h3>\r\n"
               "<tr><td style=\"text-align: center;\"><img src=\"7-1.png\"></td>\r\n");
    page.close();
    QFile picture(folder + QStringLiteral("/7-1.png"));
    return picture.open(QIODevice::WriteOnly) && picture.write("picture") == 7;
}

} // namespace

class TestPackModule : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // The built program copied where no module is beside it.
    QString aloneProgram()
    {
        const QString bin = m_dir.filePath(QStringLiteral("alone/bin"));
        const QString copy = bin + QStringLiteral("/kvetchpad");
        if (!QFileInfo::exists(copy) && (!QDir().mkpath(bin) || !QFile::copy(builtProgram(), copy)))
            return {};
        return copy;
    }

    // A link to the built program from a folder with no module in it.
    QString linkedProgram()
    {
        const QString links = m_dir.filePath(QStringLiteral("links"));
        const QString link = links + QStringLiteral("/kvetchpad");
        if (!QFileInfo(link).isSymLink() && (!QDir().mkpath(links) || !QFile::link(builtProgram(), link)))
            return {};
        return link;
    }

private Q_SLOTS:
    void refused_data()
    {
        addModuleRefusalRows(m_dir.path(), QStringLiteral("kvetchpad-pack.so"), QStringLiteral("Баг-лист не упакован: "),
                             QStringLiteral("модуля упаковки"), QStringLiteral("модуль упаковки"), QStringLiteral(KV_OTHER_PACK_MODULE));
    }

    void refused()
    {
        QFETCH(QString, path);
        QFETCH(QString, pattern);
        const QString message = failureOf([&] { kv::PackModuleLoader::load(path); });
        const QRegularExpression expected(QStringLiteral("^") + pattern.arg(QRegularExpression::escape(path)) + u'$');
        QVERIFY2(expected.match(message).hasMatch(), qPrintable(message));
        QCOMPARE(kv::PackModuleLoader::loaded(), nullptr);
    }

    // This test's executable sits one folder below the build's top as the program does, so it
    // finds the very module the program would, loaded once however often it is asked for; the
    // module's archive and its failures arrive as the program's own.
    void packsThroughTheProgramsModule()
    {
        QVERIFY2(QFileInfo::exists(builtModule()), qPrintable(builtModule()));
        kv::PackModule &module = kv::PackModuleLoader::module(QCoreApplication::applicationDirPath());
        QCOMPARE(kv::PackModuleLoader::loaded(), &module);
        QCOMPARE(&kv::PackModuleLoader::load(builtModule()), &module);

        const QString list = m_dir.filePath(QStringLiteral("in process"));
        QVERIFY(makeList(list));
        std::shared_ptr<const kv::HeldFolder> folder;
        QCOMPARE(kv::HeldFolder::open(list, folder), 0);
        QCOMPARE(module.pack(*folder, QByteArrayLiteral("index.html")), list + QStringLiteral("/Game 7.zip"));
        QVERIFY(QFileInfo(list + QStringLiteral("/Game 7.zip")).size() > 0);

        const QString message = failureOf([&] { module.pack(*folder, QByteArrayLiteral("gone.html")); });
        QVERIFY2(message.startsWith(QStringLiteral("Не удалось прочитать баг-лист \"%1/gone.html\". ").arg(list)),
                 qPrintable(message));
    }

    // `kvetchpad --pack` finds its module with no QCoreApplication to ask, however it was
    // started; without one it says so, after the folder's own errors, and makes no archive.
    void packCommand_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder"); // empty: a new list
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // %1: the list's folder
        QTest::addColumn<QString>("err"); // %1: where the program looks for its module

        const QString alone = aloneProgram();
        QVERIFY(!alone.isEmpty());
        const QString linked = linkedProgram();
        QVERIFY(!linked.isEmpty());

        QTest::newRow("by its path") << builtProgram() << QString() << 0 << QStringLiteral("%1/Game 7.zip\n")
                                     << QString();
        QTest::newRow("by a link") << linked << QString() << 0 << QStringLiteral("%1/Game 7.zip\n") << QString();
        QTest::newRow("by a bare name on PATH") << QStringLiteral("kvetchpad") << QString() << 0
                                                << QStringLiteral("%1/Game 7.zip\n") << QString();
        QTest::newRow("without its module")
            << alone << QString() << 1 << QString()
            << QStringLiteral("Баг-лист не упакован: нет модуля упаковки \"%1\". "
                              "Переустановите программу.\n");
        QTest::newRow("a missing folder, without its module")
            << alone << QStringLiteral("/nonexistent/shots") << 1 << QString()
            << QStringLiteral("kvetchpad: the report folder \"/nonexistent/shots\" cannot be used: "
                              "No such file or directory\n");
    }

    void packCommand()
    {
        QFETCH(QString, program);
        QFETCH(QString, folder);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);

        const QString list = m_dir.filePath(QStringLiteral("list %1").arg(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(makeList(list));
        const QString given = folder.isEmpty() ? list : folder;

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        QString programFolder = QFileInfo(program).absolutePath();
        if (!program.contains(u'/')) {
            // The shell's exec hands the program its bare name as argv[0].
            programFolder = QFileInfo(builtProgram()).absolutePath();
            environment.insert(QStringLiteral("PATH"), programFolder + QStringLiteral(":/usr/bin:/bin"));
            child.setProcessEnvironment(environment);
            child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec kvetchpad --pack \"$0\""), given});
        } else {
            child.setProcessEnvironment(environment);
            child.start(program, {QStringLiteral("--pack"), given});
        }
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(child.readAllStandardError()), err.arg(kv::PackModuleLoader::pathFor(programFolder)));
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), out.arg(list));
        QCOMPARE(child.exitCode(), status);
        QCOMPARE(QFileInfo::exists(list + QStringLiteral("/Game 7.zip")), status == 0);
    }

    void programFolderOf_data()
    {
        QTest::addColumn<QByteArray>("argv0");
        QTest::addColumn<QString>("folder");

        const QString built = QFileInfo(builtProgram()).absolutePath();
        QTest::newRow("none") << QByteArray() << QString();
        QTest::newRow("a name on no folder of PATH") << QByteArrayLiteral("kvetchpad-nowhere") << QString();
        QTest::newRow("an absolute path") << builtProgram().toUtf8() << built;
        QTest::newRow("a link") << linkedProgram().toUtf8() << built;
        QTest::newRow("a relative path")
            << QDir::current().relativeFilePath(builtProgram()).toUtf8() << built;
    }

    void programFolderOf()
    {
        QFETCH(QByteArray, argv0);
        QFETCH(QString, folder);
        QCOMPARE(kv::programFolder(argv0.isNull() ? nullptr : argv0.constData()), folder);
    }

    void programLoadsNoneOfTheModulesLibraries_data()
    {
        QTest::addColumn<QString>("library");
        for (const char *library : {"libzip.so", "libcrypto.so", "libbz2.so"})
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

QTEST_GUILESS_MAIN(TestPackModule)

#include "tst_packmodule.moc"
