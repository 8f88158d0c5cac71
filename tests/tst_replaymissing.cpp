#include "replay/ReplayModuleLoader.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "ListFlow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <unistd.h>

// A program whose replay module is missing or broken starts and opens its list as always; only
// the recording, asked for with Ctrl+R or from the start with --replay, says on the replay line
// what is wrong. The program is this test's own executable, copied into a folder laid out as an
// installed program's, with or without a module beside it.

namespace {

constexpr const char *childVariable = "KV_REPLAY_MODULE_CHILD";

// The copied program: opens list 7 in the folder named by the variable, recording from the
// start when asked with --replay, and takes its orders on standard input ("press": Ctrl+R).
// After the list is open and after each order it prints whether the list is on screen and the
// replay line's whole text.
int runChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDir::setCurrent(qEnvironmentVariable(childVariable));
    createWindows();
    if (app.arguments().contains(QStringLiteral("--replay")))
        TForm1::replayFromStart = std::chrono::seconds(5);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const auto tell = [] {
        const QString line = Form1->replayStatus->toolTip().section(u'\n', 0, 0);
        std::printf("%s %s\n", Form1->isVisible() ? "open" : "closed", line.toUtf8().constData());
    };
    Form2->show();
    openList(QDir::currentPath(), QStringLiteral("7"));
    tell();
    QSocketNotifier orders(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&orders, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0) {
            QApplication::quit();
            return;
        }
        if (QByteArray(line).startsWith("press")) {
            Form1->ReplayClick();
            tell();
        }
    });
    return app.exec();
}

// This test's executable in bin/ of a folder of its own, the report folder beside it, and the
// module wherever the copy looks for it.
class ProgramCopy {
public:
    ProgramCopy()
    {
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        m_report = m_dir.filePath(QStringLiteral("report"));
        m_program = bin + QStringLiteral("/kvetchpad");
        m_ready = QDir().mkpath(bin) && QDir().mkpath(m_report)
                  && QFile::copy(QCoreApplication::applicationFilePath(), m_program);
        m_module = kv::ReplayModuleLoader::pathFor(QFileInfo(bin).canonicalFilePath());
    }
    ~ProgramCopy()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

    bool ready() const { return m_ready; }
    const QString &modulePath() const { return m_module; }

    bool putModule(const QByteArray &bytes) const
    {
        QFile file(m_module);
        return QDir().mkpath(QFileInfo(m_module).path()) && file.open(QIODevice::WriteOnly)
               && file.write(bytes) == bytes.size();
    }

    bool start(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), m_report);
        m_process.setProcessEnvironment(environment);
        m_process.start(m_program, arguments);
        return m_process.waitForStarted(10000);
    }

    // The next line the copy prints: "open <the replay line>" while its list is on screen.
    QString next()
    {
        if (!QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                             30000)
            || !m_process.canReadLine())
            return QStringLiteral("(nothing: %1)").arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
        return QString::fromUtf8(m_process.readLine()).chopped(1);
    }

    QString press()
    {
        m_process.write("press\n");
        return next();
    }

private:
    QTemporaryDir m_dir;
    QString m_report;
    QString m_program;
    QString m_module;
    bool m_ready = false;
    QProcess m_process;
};

QString missingNotice(const QString &module)
{
    return QStringLiteral("open Повтор не записывается: нет модуля записи \"%1\". Переустановите программу.")
        .arg(module);
}

QByteArray builtModule()
{
    QFile file(kv::ReplayModuleLoader::pathFor(qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/app")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestReplayMissing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void notice_data()
    {
        QTest::addColumn<bool>("fromStart");
        QTest::addColumn<QByteArray>("module"); // empty: none
        QTest::addColumn<QString>("startsWith"); // the line after the recording is asked for
        const QString refused = QStringLiteral("open Повтор не записывается: модуль записи \"");
        QTest::newRow("--replay, no module") << true << QByteArray() << QString();
        QTest::newRow("Ctrl+R, no module") << false << QByteArray() << QString();
        QTest::newRow("--replay, not a library") << true << QByteArrayLiteral("#!/bin/sh\n") << refused;
        QTest::newRow("Ctrl+R, not a library") << false << QByteArrayLiteral("#!/bin/sh\n") << refused;
    }

    void notice()
    {
        QFETCH(bool, fromStart);
        QFETCH(QByteArray, module);
        QFETCH(QString, startsWith);
        ProgramCopy copy;
        QVERIFY(copy.ready());
        if (!module.isEmpty())
            QVERIFY(copy.putModule(module));
        QVERIFY(copy.start(fromStart ? QStringList{QStringLiteral("--replay")} : QStringList()));
        QString line = copy.next();
        if (!fromStart) {
            QCOMPARE(line, QStringLiteral("open Повтор выключен (Ctrl+R)"));
            line = copy.press();
        }
        if (startsWith.isEmpty())
            QCOMPARE(line, missingNotice(copy.modulePath()));
        else
            QVERIFY2(line.startsWith(startsWith + copy.modulePath() + QStringLiteral("\" не загружается (")), qPrintable(line));
        // Asked again, it says it again: nothing of the failed load is left to trip over.
        QCOMPARE(copy.press(), line);
    }

    // The module is looked for at every press until it is found: put back, the recording goes
    // on to its next step, which the offscreen screen cannot record from.
    void moduleFoundOnceItIsBack()
    {
        const QByteArray module = builtModule();
        QVERIFY(!module.isEmpty());
        ProgramCopy copy;
        QVERIFY(copy.ready());
        QVERIFY(copy.start({}));
        QCOMPARE(copy.next(), QStringLiteral("open Повтор выключен (Ctrl+R)"));
        QCOMPARE(copy.press(), missingNotice(copy.modulePath()));
        QVERIFY(copy.putModule(module));
        QCOMPARE(copy.press(), QStringLiteral("open Повтор не записывается: здесь нет экрана X11 или Wayland."));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestReplayMissing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replaymissing.moc"
