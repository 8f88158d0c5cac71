#pragma once

// The program's modules as their tests reach them: the built program they are found beside,
// the failure a call throws, the libraries a file loads, and the files a loader must refuse.

#include "base/Failure.h"

#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QtTest>

#include <functional>

inline QString builtProgram()
{
    return qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/app/kvetchpad");
}

// The message of the Failure the call throws, which is how the failure reaches the tester.
inline QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const kv::Failure &failure) {
        return failure.message();
    } catch (...) {
        return QStringLiteral("(not a Failure)");
    }
    return QStringLiteral("(no failure)");
}

// ldd's list: every library the file loads, those its libraries need included.
inline QString librariesOf(const QString &file)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {file});
    if (!ldd.waitForFinished(30000) || ldd.exitStatus() != QProcess::NormalExit || ldd.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(ldd.readAllStandardOutput());
}

// The refusals every module loader owes the tester, as rows of the file tried and the message
// expected (%1 stands for the file's path): no file, a file that is not a library, a library
// without the module's entry point, and the same module of another build. `prefix` is what the
// loader's texts begin with ("Трекер недоступен: "), `ofModule` and `module` name the module in
// the genitive and the nominative ("модуля трекера", "модуль трекера").
inline void addModuleRefusalRows(const QString &folder, const QString &fileName, const QString &prefix,
                                 const QString &ofModule, const QString &module, const QString &otherBuild)
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pattern");

    const QString text = folder + QStringLiteral("/text.so");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a library\n");
    file.close();
#ifdef Q_OS_WIN
    const QString qtCore = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/Qt6Core.dll");
#else
    const QString qtCore = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6");
#endif
    const QString reinstall = QRegularExpression::escape(QStringLiteral(" Переустановите программу."));
    const QString named = QRegularExpression::escape(prefix + module + QStringLiteral(" \""));
    const QString notOurs = named + QStringLiteral("%1\" не от этой версии программы\\.") + reinstall;

    QTest::newRow("missing") << folder + QStringLiteral("/lib/kvetchpad/") + fileName
                             << QRegularExpression::escape(prefix + QStringLiteral("нет ") + ofModule + QStringLiteral(" \""))
                                    + QStringLiteral("%1\"\\.") + reinstall;
    QTest::newRow("not a library") << text << named + QStringLiteral("%1\" не загружается \\(.+\\)\\.") + reinstall;
    QTest::newRow("a library without the entry point") << qtCore << notOurs;
    QTest::newRow("a module of another build") << otherBuild << notOurs;
}
