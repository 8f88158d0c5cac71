#include "base/Failure.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"

#include <QtTest>

#include <functional>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void setMode(const QString &path, mode_t mode)
{
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Everything under a folder, hidden entries included: names, kinds, permission bits, contents
// and link targets. Two equal snapshots mean nothing in the folder changed.
QStringList snapshot(const QString &dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QString entry = path.mid(dir.size()) + u' ' + QString::number(st.st_mode, 8);
        if (S_ISLNK(st.st_mode))
            entry += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
        else if (S_ISREG(st.st_mode))
            entry += u' ' + QString::fromLatin1(readBytes(path).toHex());
        entries << entry;
    }
    entries.sort();
    return entries;
}

// What a step raised, as "<kind>: <message>", or "none".
QString failureOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const kv::InOutError &e) {
        return QStringLiteral("InOutError: ") + e.message();
    } catch (const kv::FileOpenError &e) {
        return QStringLiteral("FileOpenError: ") + e.message();
    } catch (const kv::FileCreateError &e) {
        return QStringLiteral("FileCreateError: ") + e.message();
    } catch (const kv::StreamError &e) {
        return QStringLiteral("StreamError: ") + e.message();
    } catch (const kv::Failure &e) {
        return QStringLiteral("Failure: ") + e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("std::exception: ") + QString::fromLocal8Bit(e.what());
    }
    return QStringLiteral("none");
}

// How a forked child is constrained before it runs a step. Tests run as root, whom permission
// bits do not stop, so the refusals of the operating system are met in a child.
enum class Constraint { None, Unprivileged, FileSizeLimit, NoFreeDescriptors };

// Runs the step in a forked child under the constraint and returns failureOf() of it there.
QString failureInChild(Constraint constraint, const std::function<void()> &step,
                       rlim_t fileSizeLimit = 0)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("<no pipe>");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return QStringLiteral("<no fork>");
    if (pid == 0) {
        ::close(channel[0]);
        QByteArray answer;
        bool ready = true;
        switch (constraint) {
        case Constraint::None:
            break;
        case Constraint::Unprivileged: {
            const passwd *nobody = ::getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            ready = ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
            break;
        }
        case Constraint::FileSizeLimit: {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ready = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
            break;
        }
        case Constraint::NoFreeDescriptors: {
            const rlimit limit{64, 64};
            ready = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
            while (ready && ::open("/dev/null", O_RDONLY) >= 0) {
            }
            break;
        }
        }
        answer = ready ? failureOf(step).toUtf8() : QByteArrayLiteral("<constraint not set>");
        const char *p = answer.constData();
        qsizetype left = answer.size();
        while (left > 0) {
            const ssize_t n = ::write(channel[1], p, size_t(left));
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return QStringLiteral("<child ended by signal %1>").arg(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return QStringLiteral("<child exited with %1>").arg(WEXITSTATUS(status));
    return QString::fromUtf8(answer);
}

const QByteArray oldReport = QByteArrayLiteral("<html>\r\n<body>\r\nold bug\r\n");

QByteArray bigBlock()
{
    return kv::ReportBlocks::bug(QStringLiteral("Баг № 1-1"), QString(),
                                 QString(4000, QChar(u'ж')), kv::severityTexts().at(2));
}

} // namespace

class TestReportFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pathIsFixedAtConstruction();
    void writeHeaderCreatesOrEmpties_data();
    void writeHeaderCreatesOrEmpties();
    void writeHeaderFailures_data();
    void writeHeaderFailures();
    void appendNormalisesLineBreaks_data();
    void appendNormalisesLineBreaks();
    void appendKeepsPermissionBitsAndOwner();
    void appendWritesThroughSymbolicLink();
    void appendFailures_data();
    void appendFailures();
    void finishedListOfThreeBugs();
};

void TestReportFile::pathIsFixedAtConstruction()
{
    QTemporaryDir first, second;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(first.path()));
    const kv::ReportFile report(QStringLiteral("index.html"));
    QVERIFY(QDir::setCurrent(second.path()));
    report.writeHeader("head\r\n");
    report.append("bug\r\n");
    QVERIFY(QDir::setCurrent(before));

    QCOMPARE(report.path(), QDir(first.path()).absoluteFilePath(QStringLiteral("index.html")));
    QCOMPARE(readBytes(report.path()), QByteArray("head\r\nbug\r\n"));
    QVERIFY(QDir(second.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestReportFile::writeHeaderCreatesOrEmpties_data()
{
    QTest::addColumn<QByteArray>("before"); // "<none>": no file yet
    QTest::newRow("new file") << QByteArray("<none>");
    QTest::newRow("longer report is cut") << QByteArray(100000, 'x');
    QTest::newRow("empty report") << QByteArray();
}

void TestReportFile::writeHeaderCreatesOrEmpties()
{
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    const kv::ReportFile report(dir.filePath(QStringLiteral("index.html")));
    if (before != "<none>")
        writeBytes(report.path(), before);

    const QByteArray block = kv::ReportBlocks::header(
        {QStringLiteral("5"), QStringLiteral("Игра"), QStringLiteral("Я"), QStringLiteral("сегодня")});
    report.writeHeader(block);
    QCOMPARE(readBytes(report.path()), block);
}

void TestReportFile::writeHeaderFailures_data()
{
    QTest::addColumn<QString>("reportName"); // relative to the test folder
    QTest::addColumn<int>("constraint");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("folderUnchanged"); // otherwise the report holds a part of the block

    const auto row = [](const char *name, const QString &reportName, Constraint c,
                        const char *failure, bool unchanged = true) {
        QTest::newRow(name) << reportName << int(c) << QString::fromUtf8(failure) << unchanged;
    };
    row("folder named like the report", QStringLiteral("index.html"), Constraint::None,
        "InOutError: File access denied");
    row("missing folder", QStringLiteral("missing/index.html"), Constraint::None,
        "InOutError: File not found");
    row("file used as a folder", QStringLiteral("plain.txt/index.html"), Constraint::None,
        "InOutError: Invalid filename");
    row("name too long", QString(300, u'n') + QStringLiteral(".html"), Constraint::None,
        "InOutError: Invalid filename");
    row("read-only report", QStringLiteral("readonly/index.html"), Constraint::Unprivileged,
        "InOutError: File access denied");
    row("folder without write permission", QStringLiteral("locked/index.html"),
        Constraint::Unprivileged, "InOutError: File access denied");
    row("no free file descriptor", QStringLiteral("fresh.html"), Constraint::NoFreeDescriptors,
        "InOutError: Too many open files");
    row("full disk", QStringLiteral("fresh.html"), Constraint::FileSizeLimit,
        "InOutError: I/O error 112", false);
}

void TestReportFile::writeHeaderFailures()
{
    QFETCH(QString, reportName);
    QFETCH(int, constraint);
    QFETCH(QString, failure);
    QFETCH(bool, folderUnchanged);

#if defined(__SANITIZE_ADDRESS__)
    if (Constraint(constraint) == Constraint::NoFreeDescriptors)
        QSKIP("The sanitizer runtime needs free descriptors of its own to check the exception");
#endif
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("index.html/inside")));
    writeBytes(root.filePath(QStringLiteral("index.html/inside/keep.txt")), "keep");
    writeBytes(root.filePath(QStringLiteral("plain.txt")), "plain");
    QVERIFY(root.mkdir(QStringLiteral("readonly")));
    writeBytes(root.filePath(QStringLiteral("readonly/index.html")), oldReport);
    setMode(root.filePath(QStringLiteral("readonly/index.html")), 0444);
    setMode(root.filePath(QStringLiteral("readonly")), 0777);
    QVERIFY(root.mkdir(QStringLiteral("locked")));
    setMode(root.filePath(QStringLiteral("locked")), 0755);
    setMode(dir.path(), 0755);

    const kv::ReportFile report(root.filePath(reportName));
    const QByteArray block = kv::ReportBlocks::header({QStringLiteral("1"), QStringLiteral("Игра"),
                                                      QStringLiteral("Тестер"), QStringLiteral("дата")});
    const QStringList before = snapshot(dir.path());
    QCOMPARE(failureInChild(Constraint(constraint), [&] { report.writeHeader(block); }, 100), failure);
    if (folderUnchanged) {
        QCOMPARE(snapshot(dir.path()), before);
    } else {
        const QByteArray written = readBytes(report.path());
        QCOMPARE(written, block.left(100));
    }
}

void TestReportFile::appendNormalisesLineBreaks_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("CR LF stays") << QByteArray("a\r\nb\r\n") << QByteArray("X\r\n")
                                 << QByteArray("a\r\nb\r\nX\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb\r\n") << QByteArray("X\r\n")
                             << QByteArray("a\r\nb\r\nX\r\n");
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << QByteArray("X\r\n")
                             << QByteArray("a\r\nb\r\nX\r\n");
    QTest::newRow("LF CR gives an empty line") << QByteArray("a\n\rb\r\n") << QByteArray("X\r\n")
                                               << QByteArray("a\r\n\r\nb\r\nX\r\n");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb\r\n") << QByteArray("X\r\n")
                              << QByteArray("a\r\n\r\nb\r\nX\r\n");
    QTest::newRow("blank lines stay") << QByteArray("\r\n\r\na\r\n") << QByteArray("X\r\n")
                                      << QByteArray("\r\n\r\na\r\nX\r\n");
    QTest::newRow("emptied file gets the block alone") << QByteArray() << QByteArray("X\r\nY\r\n")
                                                       << QByteArray("X\r\nY\r\n");
    QTest::newRow("no final line break") << QByteArray("a\r\nb") << QByteArray("X\r\n")
                                         << QByteArray("a\r\nb\r\nX\r\n");
    QTest::newRow("final lone CR") << QByteArray("a\r") << QByteArray("X\r\n")
                                   << QByteArray("a\r\nX\r\n");
    QTest::newRow("only a line break") << QByteArray("\n") << QByteArray("X\r\n")
                                       << QByteArray("\r\nX\r\n");
    const QByteArray line = QByteArray(62, 'a') + "\r\n";
    QTest::newRow("lone LF deep in a long report")
        << line + line + line + "b\nc\r\n" << QByteArray("X\r\n")
        << line + line + line + "b\r\nc\r\nX\r\n";
    for (const int at : {61, 64, 125, 128}) {
        QByteArray before = line + line + line;
        before[at] = '\r';
        QByteArray after = before;
        after.insert(at + 1, '\n');
        QTest::addRow("lone CR at byte %d of a long report", at)
            << before << QByteArray("X\r\n") << after + "X\r\n";
    }
    // A report larger than one read: line breaks that straddle the end of a read count too.
    QByteArray large;
    for (int i = 0; i < 5000; ++i)
        large += line;
    const qsizetype edge = 256 * 1024;
    {
        QByteArray before = large;
        before[edge - 2] = 'a';
        before[edge - 1] = '\r';
        QByteArray after = before;
        after.insert(edge, '\n');
        QTest::newRow("lone CR ending a large read") << before << QByteArray("X\r\n") << after + "X\r\n";
    }
    {
        QByteArray before = large;
        before[edge - 2] = 'a';
        before[edge - 1] = 'a';
        before[edge] = '\n';
        QByteArray after = before;
        after.insert(edge, '\r');
        QTest::newRow("lone LF starting a large read") << before << QByteArray("X\r\n") << after + "X\r\n";
    }
    QTest::newRow("large report with CR LF only") << large << QByteArray("X\r\n") << large + "X\r\n";
    QTest::newRow("all bytes but line breaks kept")
        << QByteArray("\x00\xff\xb9\t<&>\x85\r\n", 10) << QByteArray("X\r\n")
        << QByteArray("\x00\xff\xb9\t<&>\x85\r\nX\r\n", 13);
    QTest::newRow("the new items are written as they are")
        << QByteArray("a\r\n") << QByteArray("d1\nd2\rd3\r\n") << QByteArray("a\r\nd1\nd2\rd3\r\n");
    QTest::newRow("earlier description breaks become CR LF on the next append")
        << QByteArray("d1\nd2\rd3\r\n") << QByteArray("X\r\n")
        << QByteArray("d1\r\nd2\r\nd3\r\nX\r\n");
}

void TestReportFile::appendNormalisesLineBreaks()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, items);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const kv::ReportFile report(dir.filePath(QStringLiteral("index.html")));
    writeBytes(report.path(), before);
    report.append(items);
    QCOMPARE(readBytes(report.path()), after);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("index.html")});
}

void TestReportFile::appendKeepsPermissionBitsAndOwner()
{
    QTemporaryDir dir;
    const kv::ReportFile report(dir.filePath(QStringLiteral("index.html")));
    writeBytes(report.path(), oldReport);
    setMode(report.path(), 0640);
    // Run as root, the replacement must also keep a tester's ownership.
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(report.path()).constData(), 65534, 65534), 0);
    report.append("X\r\n");
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(report.path()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    if (root) {
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
    }
}

void TestReportFile::appendWritesThroughSymbolicLink()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("pages")));
    const QString target = root.filePath(QStringLiteral("pages/list.html"));
    writeBytes(target, oldReport);
    QVERIFY(QFile::link(QStringLiteral("pages/list.html"), root.filePath(QStringLiteral("index.html"))));

    const kv::ReportFile report(root.filePath(QStringLiteral("index.html")));
    report.append("X\r\n");

    QCOMPARE(QFileInfo(report.path()).isSymLink(), true);
    QCOMPARE(QFile::symLinkTarget(report.path()), target);
    QCOMPARE(readBytes(target), oldReport + "X\r\n");
    QCOMPARE(snapshot(dir.path()).size(), 3);
}

void TestReportFile::appendFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("constraint");
    QTest::addColumn<QString>("failure"); // %1: the report's full path

    const auto row = [](const char *name, Constraint c, const char *failure) {
        QTest::newRow(name) << QString::fromUtf8(name) << int(c) << QString::fromUtf8(failure);
    };
    row("missing report", Constraint::None,
        "FileOpenError: Cannot open file \"%1\". No such file or directory");
    row("folder named like the report", Constraint::None,
        "FileOpenError: Cannot open file \"%1\". Is a directory");
    row("dangling symbolic link", Constraint::None,
        "FileOpenError: Cannot open file \"%1\". No such file or directory");
    row("unreadable report", Constraint::Unprivileged,
        "FileOpenError: Cannot open file \"%1\". Permission denied");
    row("read-only report", Constraint::Unprivileged,
        "FileCreateError: Cannot create file \"%1\". Permission denied");
    row("folder without write permission", Constraint::Unprivileged,
        "FileCreateError: Cannot create file \"%1\". Permission denied");
    row("full disk", Constraint::FileSizeLimit, "StreamError: Stream write error");
}

void TestReportFile::appendFailures()
{
    QFETCH(QString, setup);
    QFETCH(int, constraint);
    QFETCH(QString, failure);

    QTemporaryDir dir;
    const QDir root(dir.path());
    const QString path = root.filePath(QStringLiteral("index.html"));
    setMode(dir.path(), 0777);
    if (setup == u"folder named like the report") {
        QVERIFY(root.mkpath(QStringLiteral("index.html/inside")));
    } else if (setup == u"dangling symbolic link") {
        QVERIFY(QFile::link(QStringLiteral("gone.html"), path));
    } else if (setup != u"missing report") {
        writeBytes(path, oldReport);
        if (setup == u"unreadable report")
            setMode(path, 0222);
        else if (setup == u"read-only report")
            setMode(path, 0444);
        else if (setup == u"folder without write permission")
            setMode(dir.path(), 0755), setMode(path, 0666);
    }

    const kv::ReportFile report(path);
    const QByteArray block = bigBlock();
    const QStringList before = snapshot(dir.path());
    QCOMPARE(failureInChild(Constraint(constraint), [&] { report.append(block); },
                            rlim_t(oldReport.size() + 100)),
             failure.contains(u"%1") ? failure.arg(path) : failure);
    QCOMPARE(snapshot(dir.path()), before);
}

void TestReportFile::finishedListOfThreeBugs()
{
    QTemporaryDir dir;
    const kv::ReportFile report(dir.filePath(QStringLiteral("index.html")));
    report.writeHeader(kv::ReportBlocks::header(
        {QStringLiteral("9"), QStringLiteral("Игра"), QStringLiteral("Тестер"), QStringLiteral("вчера")}));
    QCOMPARE(readBytes(report.path()).count("\r\n"), 9);

    kv::ReportCounters counters;
    const auto bug = [&](int ordinal, const QString &description, int severity) {
        counters.count(severity);
        return kv::ReportBlocks::bug(QStringLiteral("Баг № 9-%1").arg(ordinal),
                                     kv::imageSource(QStringLiteral("shot #%1.png").arg(ordinal)),
                                     description, kv::severityTexts().at(severity));
    };
    report.append(bug(1, QStringLiteral("один"), 4));
    report.append(bug(2, QStringLiteral("первая\r\nвторая\r\nтретья"), 4));
    const QByteArray lastBug = bug(3, QString(), 0);
    report.append(lastBug + kv::ReportBlocks::closing(counters));

    const QByteArray page = readBytes(report.path());
    QCOMPARE(page.count("\r\n"), 9 + 3 * 5 + 2 + 11);
    QCOMPARE(page.count('\n'), page.count("\r\n"));
    QVERIFY(page.endsWith("</body>\r\n</html>\r\n"));
    QVERIFY(page.contains("<img src=\"shot %232.png\">"));
    QVERIFY(page.contains(kv::ReportBlocks::closing(counters)));
    QCOMPARE(counters.bugtotal, 3);
    QCOMPARE(counters.fatalcount, 2);
    QCOMPARE(counters.nitpickcount, 1);
}

QTEST_APPLESS_MAIN(TestReportFile)
#include "tst_reportfile.moc"
