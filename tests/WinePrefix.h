#pragma once

// The wine the Windows program runs in. A prefix given in WINEPREFIX, with its wineserver, is
// the caller's; without one the tests make their own, keep its wineserver running for their
// whole run (a program then starts in a fraction of the time) and end it afterwards; a run
// that dies leaves it to end by itself a minute after its last program.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class WinePrefix {
public:
    WinePrefix(const WinePrefix &) = delete;
    WinePrefix &operator=(const WinePrefix &) = delete;

    WinePrefix()
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        if (!m_environment.contains(QStringLiteral("WINEDEBUG")))
            m_environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // Without these wine asks to install Mono and Gecko, which nothing here needs.
        m_environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    }

    ~WinePrefix()
    {
        if (m_own)
            run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000);
    }

    // An empty string, or why there is no wine to run the program in.
    QString start()
    {
        if (!m_environment.value(QStringLiteral("WINEPREFIX")).isEmpty())
            return {};
        m_own = std::make_unique<QTemporaryDir>();
        if (!m_own->isValid())
            return QStringLiteral("no folder for a wine prefix");
        m_environment.insert(QStringLiteral("WINEPREFIX"), m_own->filePath(QStringLiteral("prefix")));
        // wineserver works in the prefix's folder, which wineboot would make only after it.
        QDir().mkpath(m_own->filePath(QStringLiteral("prefix")));
        // The server first, so that wineboot and every program after it use this one.
        if (!run(QStringLiteral("wineserver"), {QStringLiteral("-p60")}, 30000))
            return QStringLiteral("wineserver -p60 failed");
        if (!run(QStringLiteral("wineboot"), {QStringLiteral("-i")}, 180000))
            return QStringLiteral("wineboot -i failed in ") + m_own->path();
        return {};
    }

    const QProcessEnvironment &environment() const { return m_environment; }

private:
    bool run(const QString &program, const QStringList &arguments, int timeoutMs) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QProcessEnvironment m_environment;
    std::unique_ptr<QTemporaryDir> m_own;
};
