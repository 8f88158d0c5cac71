#pragma once

// One of the two programs the Windows tests compare: kvetchpad.exe of an unpacked program
// folder under wine, or the Linux build's kvetchpad on the same display. Both are given the
// report folder on the command line and are typed into alike; only the paths differ, since the
// Windows program sees this computer's folders on drive Z:.

#include "WinePrefix.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class ProgramUnderTest {
public:
    // `program`: kvetchpad.exe, run with wine in `wine`, or a native kvetchpad.
    ProgramUnderTest(QString program, const WinePrefix *wine) : m_program(std::move(program)), m_wine(wine) {}

    ~ProgramUnderTest() { kill(); }

    bool underWine() const { return m_wine != nullptr; }
    QString name() const { return underWine() ? QStringLiteral("the Windows program") : QStringLiteral("the Linux program"); }

    // A path of this computer as the program names it: on the command line and typed into its
    // dialogs.
    QString path(const QString &local) const
    {
        if (!underWine())
            return local;
        return QStringLiteral("Z:") + QDir::toNativeSeparators(QFileInfo(local).absoluteFilePath()).replace(u'/', u'\\');
    }

    void start(const QString &reportFolder, const QStringList &options = {},
               const QProcessEnvironment &extra = QProcessEnvironment())
    {
        kill();
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment environment = underWine() ? m_wine->environment() : QProcessEnvironment::systemEnvironment();
        if (!underWine())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const QString &key : extra.keys())
            environment.insert(key, extra.value(key));
        m_process->setProcessEnvironment(environment);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        const QStringList arguments = options + QStringList{path(reportFolder)};
        m_started.start();
        if (underWine())
            m_process->start(QStringLiteral("wine"), QStringList{m_program} + arguments);
        else
            m_process->start(m_program, arguments);
        m_process->waitForStarted(30000);
    }

    qint64 msSinceStart() const { return m_started.elapsed(); }

    // Empty while the program runs; else how it ended, with its output.
    QString ended() const
    {
        if (!m_process)
            return QStringLiteral("%1 was not started").arg(name());
        if (m_process->state() == QProcess::Running && !m_process->waitForFinished(0))
            return {};
        return QStringLiteral("%1 ended with status %2 (%3)")
            .arg(name())
            .arg(m_process->exitCode())
            .arg(QString::fromLocal8Bit(m_process->readAll()).trimmed());
    }

    bool waitForEnd(int timeoutMs)
    {
        return m_process && (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs));
    }

    int exitCode() const { return m_process ? m_process->exitCode() : -1; }

    // SIGKILL, as the system's end of a program that is hung or crashed. For the Windows
    // program it is the Windows process itself, which wine's server then closes down.
    void kill()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(30000);
        }
    }

private:
    QString m_program;
    const WinePrefix *m_wine;
    std::unique_ptr<QProcess> m_process;
    QElapsedTimer m_started;
};
