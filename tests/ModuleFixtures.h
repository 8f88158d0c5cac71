#pragma once

// The program's modules as their tests reach them: the built program they are found beside,
// the failure a call throws, and the libraries a file loads.

#include "base/Failure.h"

#include <QProcess>
#include <QString>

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
