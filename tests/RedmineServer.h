#pragma once

// A real Redmine from Debian's own packages for the tracker tests (label tracker), started by
// scripts/redmine-test-server on a free port of 127.0.0.1 and stopped by its PID however the
// test ends. Needs root and the redmine package (scripts/install-deps test).

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>

#include <memory>

#include <unistd.h>

// The test's own server: one start per executable, a restart on the same database where a case
// needs the server gone for a while.
class RedmineServer {
public:
    ~RedmineServer() { stop(false); }

    // An empty string, or why there is no server here.
    QString start(bool keepDatabase)
    {
        if (m_port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return QStringLiteral("no free port");
            m_port = probe.serverPort();
            m_runDir = QDir::temp().filePath(QStringLiteral("kv-redmine-%1").arg(m_port));
        }
        QProcess script;
        script.setProcessEnvironment(environment(keepDatabase));
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(scriptPath(), {QStringLiteral("start")});
        // A start that failed may still have left a server booting; stop finds it by its PID.
        m_running = true;
        if (!script.waitForFinished(300000) || script.exitCode() != 0)
            return QStringLiteral("scripts/redmine-test-server start failed");
        const QStringList words = QString::fromUtf8(script.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
        if (words.size() != 3)
            return QStringLiteral("unexpected answer of scripts/redmine-test-server start");
        url = words[0];
        key = words[1];
        project = words[2].trimmed();
        return {};
    }

    void stop(bool keepDatabase)
    {
        if (!m_running)
            return;
        QProcess script;
        script.setProcessEnvironment(environment(keepDatabase));
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(scriptPath(), {QStringLiteral("stop")});
        script.waitForFinished(60000);
        m_running = false;
    }

    // Why no server can be started here, for the test to skip with; empty when one can.
    static QString unavailable()
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root: scripts/redmine-test-server runs Redmine as an instance of Debian's package");
        if (!QFile::exists(QStringLiteral("/usr/share/redmine/bin/rails")))
            return QStringLiteral("Redmine is not installed (scripts/install-deps test installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            return QStringLiteral("curl is not installed (scripts/install-deps test installs it)");
        return {};
    }

    // A GET with the server's key, waited for; `status` takes the answer's HTTP status.
    QByteArray get(QNetworkAccessManager &network, const QUrl &address, int *status = nullptr) const
    {
        QNetworkRequest request(address);
        request.setRawHeader("X-Redmine-API-Key", key.toUtf8());
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        if (status)
            *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return reply->readAll();
    }

    static QString scriptPath() { return QStringLiteral(KV_SOURCE_DIR "/scripts/redmine-test-server"); }

    QString url, key, project;

private:
    QProcessEnvironment environment(bool keepDatabase) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("REDMINE_PORT"), QString::number(m_port));
        e.insert(QStringLiteral("REDMINE_RUN_DIR"), m_runDir);
        if (keepDatabase)
            e.insert(QStringLiteral("REDMINE_KEEP_RUN_DIR"), QStringLiteral("1"));
        else
            e.remove(QStringLiteral("REDMINE_KEEP_RUN_DIR"));
        return e;
    }

    quint16 m_port = 0;
    QString m_runDir;
    bool m_running = false;
};

inline RedmineServer &server()
{
    static RedmineServer s;
    return s;
}

