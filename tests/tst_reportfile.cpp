/*
 * Runs kv::ReportFile against real files in temporary folders and checks both the text of a
 * failure and what is left on disk. A typical test takes its row from the matching _data() slot,
 * builds a folder, takes a snapshot(), runs a header or append step through failureOf() or
 * failureInChild(), and compares the folder again. Steps that must meet a refusal of the system, a
 * second program or a sudden death run in forked children, which answer through pipes. Windows has
 * no fork, so there such tests and rows are skipped. Failure texts are compared word for word, so
 * rewording a message means changing the rows too.
 */
#include "base/Failure.h"
#include "report/ReportBlocks.h"
#include "report/DraftFile.h"
#include "report/ListClaim.h"
#include "report/ListJournal.h"
#include "report/ReportFile.h"

#include "SystemText.h"

#include <QtTest>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#ifndef Q_OS_WIN
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A file that cannot be opened yields a marker instead of stopping the test, so the comparison
// made by the caller shows it. A missing file and a forbidden one give the same marker.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

// The QVERIFY and QCOMPARE macros return from the function they stand in, so a failure here is
// recorded but the calling test goes on to its next line.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

#ifdef Q_OS_WIN
// Windows keeps no permission bits; the rows that need them are skipped there.
void setMode(const QString &, int)
{
}
#else
// chmod() sets the bits exactly as given, whereas the mode passed when a file is created is cut by
// the umask. Callers pass octal, such as 0640.
void setMode(const QString &path, mode_t mode)
{
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}
#endif

// Everything under a folder, hidden entries included: names, kinds, permission bits, contents
// and link targets. Two equal snapshots mean nothing in the folder changed.
QStringList snapshot(const QString &dir)
{
    QStringList entries;
    // QDir::System brings in FIFOs, device nodes and dangling links, which specialReportPaths()
    // puts in the folder. Links to folders are listed but not entered, because FollowSymlinks is
    // not given.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
#ifdef Q_OS_WIN
        const QFileInfo info(path);
        QString entry = path.mid(dir.size()) + (info.isDir() ? QStringLiteral(" folder") : QStringLiteral(" file"));
        if (info.isFile())
            entry += u' ' + QString::fromLatin1(readBytes(path).toHex());
#else
        // lstat() describes a link itself, not what it points to, so a dangling link still gets a
        // full entry and swapping a link for a plain file shows as a change.
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        // The octal mode holds the file type as well as the permission bits: a report with mode
        // 0640 becomes "/index.html 100640 " followed by its contents in hex.
        // createKeepsEveryList() relies on the relative path coming first with a space after it.
        QString entry = path.mid(dir.size()) + u' ' + QString::number(st.st_mode, 8);
        // Contents are read for regular files alone. Opening a FIFO for reading would block until
        // a writer came, and reading a device such as /dev/zero would not end.
        if (S_ISLNK(st.st_mode))
            entry += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
        else if (S_ISREG(st.st_mode))
            entry += u' ' + QString::fromLatin1(readBytes(path).toHex());
#endif
        entries << entry;
    }
    // The iterator promises no order, so two snapshots of an unchanged folder are comparable only
    // once sorted.
    entries.sort();
    return entries;
}

// What a step raised, as "<kind>: <message>", or "none".
QString failureOf(const std::function<void()> &step)
{
    // The first handler that fits takes the exception, so a handler for a base class must stand
    // below those for the classes derived from it. The prefix lets a test tell two kinds apart
    // even when their messages are equal.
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
    } catch (const kv::FolderGoneError &e) {
        return QStringLiteral("FolderGoneError: ") + e.message();
    } catch (const kv::Failure &e) {
        return QStringLiteral("Failure: ") + e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("std::exception: ") + QString::fromLocal8Bit(e.what());
    }
    // Tests compare with this word to demand success, so a step that unexpectedly goes through is
    // reported as plainly as one that raises the wrong error.
    return QStringLiteral("none");
}

// How a forked child is constrained before it runs a step. Tests run as root, whom permission
// bits do not stop, so the refusals of the operating system are met in a child.
enum class Constraint { None, Unprivileged, FileSizeLimit, NoFreeDescriptors };

#ifdef Q_OS_WIN
// Why a row with the constraint cannot run on Windows.
const char *missingOnWindows(Constraint constraint)
{
    switch (constraint) {
    case Constraint::None:
        break;
    case Constraint::Unprivileged:
        return "Windows has no permission bits, and the tests have no second account to run as";
    case Constraint::FileSizeLimit:
        return "Windows has no file size limit to stand for a full disk, and wine cannot mount a "
               "small disk image";
    case Constraint::NoFreeDescriptors:
        return "Windows has no limit of open files to exhaust";
    }
    // Null means the row can run; otherwise the text is handed straight to QSKIP.
    return nullptr;
}

// Without fork the unconstrained step runs in this process; the rows under a constraint are
// skipped by their test (missingOnWindows()).
QString failureInChild(Constraint, const std::function<void()> &step, qint64 = 0)
{
    return failureOf(step);
}
#else

// Runs the step in a forked child under the constraint and returns failureOf() of it there.
QString failureInChild(Constraint constraint, const std::function<void()> &step,
                       qint64 fileSizeLimit = 0)
{
    // The child writes its answer to channel[1] and the parent reads it from channel[0]. Markers
    // in angle brackets stand for trouble in the helper itself and match no failure a row expects.
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("<no pipe>");
    // Text still waiting in the stdio buffers would be copied into the child by fork() and could
    // be printed a second time from there.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return QStringLiteral("<no fork>");
    // The child must leave through _exit(). Returning from here would run the destructors of its
    // copies of the caller's objects, and that of a QTemporaryDir deletes the folder the parent
    // has yet to check. What the step changes in memory stays in the child; the parent sees its
    // files and its answer.
    if (pid == 0) {
        ::close(channel[0]);
        QByteArray answer;
        bool ready = true;
        switch (constraint) {
        case Constraint::None:
            break;
        case Constraint::Unprivileged: {
            const passwd *nobody = ::getpwnam("nobody");
            // Where the account does not exist, the customary number 65534 stands in. The process
            // needs no entry in the account list to run under it.
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            // The order matters: the user changes last, because after setuid() the process no
            // longer has the right to drop groups or change its group. Left with root's groups, it
            // could still get at files through them. When the tests do not run as root,
            // setgroups() fails, the step is not run, and the row fails instead of passing by
            // accident.
            ready = ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
            break;
        }
        case Constraint::FileSizeLimit: {
            // By default, writing past the limit kills the process with SIGXFSZ. Ignored, the
            // signal gives way to a failed write(), which is the kind of failure the step has to
            // handle.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit counts for regular files, not for pipes, so the answer still reaches the
            // parent however small the limit is.
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ready = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
            break;
        }
        case Constraint::NoFreeDescriptors: {
            // Lowering the limit to 64 keeps the loop short; it then opens /dev/null until no
            // number below the limit is free. The descriptors are left open on purpose, and
            // channel[1] was open before, so the answer can still be sent.
            const rlimit limit{64, 64};
            ready = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
            while (ready && ::open("/dev/null", O_RDONLY) >= 0) {
            }
            break;
        }
        }
        ::alarm(30);
        // An alarm was set just before, so a step that hangs is ended by a signal after 30
        // seconds, and the parent reports that signal instead of waiting for ever. If the
        // constraint could not be set, the step is not run at all.
        answer = ready ? failureOf(step).toUtf8() : QByteArrayLiteral("<constraint not set>");
        const char *p = answer.constData();
        qsizetype left = answer.size();
        // write() may take fewer bytes than offered, so the loop goes on with the rest until all
        // is sent or an error stops it.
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
    // The parent had to close its own write end first: read() reports the end of the data only
    // when no process holds a write end open, and the loop below would otherwise never finish.
    QByteArray answer;
    char buffer[4096];
    ssize_t n;
    // The pipe is emptied before the child is waited for. In the opposite order, an answer larger
    // than the pipe's buffer would block the child in write() while the parent blocked in
    // waitpid().
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An answer counts only if the child ended by itself with status 0; a crash or the alarm
    // replaces whatever text had arrived.
    if (!WIFEXITED(status))
        return QStringLiteral("<child ended by signal %1>").arg(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return QStringLiteral("<child exited with %1>").arg(WEXITSTATUS(status));
    return QString::fromUtf8(answer);
}
#endif

// These 25 bytes use CR LF throughout, so an append leaves them as they are and expected pages can
// be written as oldReport plus the new block. There is no list heading in it, which is why the
// tests expect a kept copy to be named by date.
const QByteArray oldReport = QByteArrayLiteral("<html>\r\n<body>\r\nold bug\r\n");

// Temporary files of this program's steps left in a folder: ".<name>.XXXXXX".
QStringList temporariesIn(const QString &dir)
{
    QStringList found;
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &name : QDir(dir).entryList(all)) {
        // Each name with a leading dot counts, folders and links among them, so this suits tests
        // that expect no hidden entry at all at that point.
        if (name.startsWith(u'.'))
            found << name;
    }
    return found;
}

#ifndef Q_OS_WIN
// Another Kvetchpad program in the middle of a step: a child process holding the folder's lock
// until the object goes.
class LockHolder {
public:
    // Returns only after the child has said whether it got the lock, so a test can start its step
    // at once. If a pipe or the fork fails, isHeld() stays false, and the callers check it first.
    explicit LockHolder(const QString &folder)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            return;
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(m_release[1]);
            // An flock() belongs to the opening of the file, not to the process. The child opens
            // the folder itself, so its lock conflicts with one taken through a descriptor of the
            // test program.
            const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (::write(ready[1], &held, 1) != 1)
                ::_exit(1);
            char ignored;
            // Nothing is ever sent through this pipe. The read blocks until the parent closes its
            // write end, then returns 0, and the exit that follows drops the lock. That works
            // because the child closed its own copy of the write end above.
            if (::read(m_release[0], &ignored, 1) < 0)
                ::_exit(1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char held = 'n';
        // If the child died before answering, or was never forked, read() returns 0 and the lock
        // counts as not held.
        m_held = ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }

    bool isHeld() const { return m_held; }
    // Closing the pipe lets the child go, and waiting for its end means the lock is free when this
    // returns, so a step run straight afterwards cannot still meet it. Setting m_pid to -1 turns a
    // second call, such as the destructor's, into nothing.
    void release()
    {
        if (m_pid <= 0)
            return;
        ::close(m_release[1]);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    // After the constructor the parent keeps just the write end, m_release[1]; closing it is the
    // signal to let go.
    int m_release[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_held = false;
};
#endif

// The description of 4000 letters makes the block far larger than the 100 bytes of growth that
// appendFailures() allows, so its write has to fail partway.
QByteArray bigBlock()
{
    return kv::ReportBlocks::bug(QStringLiteral("Баг № 1-1"), QString(),
                                 QString(4000, QChar(u'ж')), kv::severityTexts().at(2));
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row. Each test makes its own
// temporary folder, so rows share no files. The working folder belongs to the whole process, so
// the two tests that change it put it back before comparing results.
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
    void stepsKeepPermissionBitsAndOwner_data();
    void stepsKeepPermissionBitsAndOwner();
    void linksNeverReachOutside_data();
    void linksNeverReachOutside();
    void removedOrMovedFolder_data();
    void removedOrMovedFolder();
    void appendFailures_data();
    void appendFailures();
    void finishedListOfThreeBugs();
    void createKeepsEveryList_data();
    void createKeepsEveryList();
    void threeListsAllKept();
    void specialReportPaths_data();
    void specialReportPaths();
    void lockHeldByAnotherProgram_data();
    void lockHeldByAnotherProgram();
    void staleTemporariesRemoved_data();
    void staleTemporariesRemoved();
    void concurrentAppendersLoseNothing();
    void oneListPerFolder();
    void deadOwnerReleasesTheList();
    void heldListRefusedWithoutWaiting();
    void createKeepsTheReplacedListsFiles();
    void createFailsWithoutItsRecord_data();
    void createFailsWithoutItsRecord();
    void killedAppendsLeaveWholeReport();
};

void TestReportFile::pathIsFixedAtConstruction()
{
    QTemporaryDir first, second;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(first.path()));
    // The object is made while the first folder is the working one, and the working folder changes
    // before any step runs. Were the relative name resolved at each step, both writes would land
    // in the second folder.
    const kv::ReportFile report(QStringLiteral("index.html"));
    QVERIFY(QDir::setCurrent(second.path()));
    report.writeHeader("head\r\n");
    report.append("bug\r\n");
    QVERIFY(QDir::setCurrent(before));

    QCOMPARE(report.path(), QDir(first.path()).absoluteFilePath(QStringLiteral("index.html")));
    QCOMPARE(readBytes(report.path()), QByteArray("head\r\nbug\r\n"));
    // Hidden entries are looked for as well, so a temporary file made in the wrong folder would
    // also be caught.
    QVERIFY(QDir(second.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestReportFile::writeHeaderCreatesOrEmpties_data()
{
    QTest::addColumn<QByteArray>("before"); // "<none>": no file yet
    // The marker is needed because an empty QByteArray already means something else, a report that
    // exists and has no bytes.
    QTest::newRow("new file") << QByteArray("<none>");
    // Far longer than the header, so if the old text were overwritten without being cut, its tail
    // would still be there.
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
    // Only the report itself is compared here; what becomes of the replaced one is checked by
    // createKeepsEveryList().
    QCOMPARE(readBytes(report.path()), block);
}

void TestReportFile::writeHeaderFailures_data()
{
    QTest::addColumn<QString>("reportName"); // relative to the test folder
    QTest::addColumn<int>("constraint");
    QTest::addColumn<QString>("failure");

    // The constraint travels through the table as an int and is cast back by the test.
    const auto row = [](const char *name, const QString &reportName, Constraint c, const char *failure) {
        QTest::newRow(name) << reportName << int(c) << QString::fromUtf8(failure);
    };
    row("folder named like the report", QStringLiteral("index.html"), Constraint::None,
        "InOutError: File access denied");
    row("missing folder", QStringLiteral("missing/index.html"), Constraint::None,
        "InOutError: File not found");
    row("file used as a folder", QStringLiteral("plain.txt/index.html"), Constraint::None,
        "InOutError: Invalid filename");
    // 300 letters and ".html" make a name of 305 bytes, above the 255 that common file systems
    // allow for one name.
    row("name too long", QString(300, u'n') + QStringLiteral(".html"), Constraint::None,
        "InOutError: Invalid filename");
    row("read-only report", QStringLiteral("readonly/index.html"), Constraint::Unprivileged,
        "InOutError: File access denied");
    row("folder without write permission", QStringLiteral("locked/index.html"),
        Constraint::Unprivileged, "InOutError: File access denied");
    row("no free file descriptor", QStringLiteral("fresh.html"), Constraint::NoFreeDescriptors,
        "InOutError: Too many open files");
    row("full disk", QStringLiteral("fresh.html"), Constraint::FileSizeLimit,
        "InOutError: I/O error 112");
    // The report in place is 25 + 300 = 325 bytes, already above the limit of 100. A step that
    // emptied it before finding that the new header does not fit would show as a changed snapshot.
    row("full disk over a report", QStringLiteral("existing/index.html"), Constraint::FileSizeLimit,
        "InOutError: I/O error 112");
}

void TestReportFile::writeHeaderFailures()
{
    QFETCH(QString, reportName);
    QFETCH(int, constraint);
    QFETCH(QString, failure);

#if defined(__SANITIZE_ADDRESS__)
    if (Constraint(constraint) == Constraint::NoFreeDescriptors)
        QSKIP("The sanitizer runtime needs free descriptors of its own to check the exception");
#endif
#ifdef Q_OS_WIN
    if (const char *missing = missingOnWindows(Constraint(constraint)))
        QSKIP(missing);
#endif
    QTemporaryDir dir;
    const QDir root(dir.path());
    // One folder holds the setting for all the rows, and reportName picks the part a row uses. The
    // folder named index.html has contents, so it cannot be quietly removed or replaced by a
    // rename either.
    QVERIFY(root.mkpath(QStringLiteral("index.html/inside")));
    writeBytes(root.filePath(QStringLiteral("index.html/inside/keep.txt")), "keep");
    writeBytes(root.filePath(QStringLiteral("plain.txt")), "plain");
    QVERIFY(root.mkdir(QStringLiteral("readonly")));
    writeBytes(root.filePath(QStringLiteral("readonly/index.html")), oldReport);
    setMode(root.filePath(QStringLiteral("readonly/index.html")), 0444);
    // With the folder open to everybody, a replacement by rename would go through, so the refusal
    // expected by the row has to come from the report's own mode 0444.
    setMode(root.filePath(QStringLiteral("readonly")), 0777);
    QVERIFY(root.mkdir(QStringLiteral("locked")));
    // Owned by the account running the tests, with no write bit for others: the unprivileged child
    // can enter this folder but cannot create a file in it.
    setMode(root.filePath(QStringLiteral("locked")), 0755);
    QVERIFY(root.mkdir(QStringLiteral("existing")));
    writeBytes(root.filePath(QStringLiteral("existing/index.html")), oldReport + QByteArray(300, 'o'));
    // QTemporaryDir makes its folder for the owner alone. Without this, the unprivileged child
    // could not even enter it, and its rows would be refused for the wrong reason.
    setMode(dir.path(), 0755);

    const kv::ReportFile report(root.filePath(reportName));
    const QByteArray block = kv::ReportBlocks::header({QStringLiteral("1"), QStringLiteral("Игра"),
                                                      QStringLiteral("Тестер"), QStringLiteral("дата")});
    const QStringList before = snapshot(dir.path());
    // The object and the block are made before the fork, so only the step itself runs under the
    // constraint. The 100 bytes matter to the full-disk rows alone, and the header is longer than
    // that.
    QCOMPARE(failureInChild(Constraint(constraint), [&] { report.writeHeader(block); }, 100), failure);
    // A failed header step must leave no trace: no temporary file, no kept copy, no changed byte
    // or permission bit.
    QCOMPARE(snapshot(dir.path()), before);
}

void TestReportFile::appendNormalisesLineBreaks_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QByteArray>("after");

    // Each row gives the report before the append, the items, and the report after it. Breaks
    // already in the report become CR LF, while the items go in untouched.
    QTest::newRow("CR LF stays") << QByteArray("a\r\nb\r\n") << QByteArray("X\r\n")
                                 << QByteArray("a\r\nb\r\nX\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb\r\n") << QByteArray("X\r\n")
                             << QByteArray("a\r\nb\r\nX\r\n");
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << QByteArray("X\r\n")
                             << QByteArray("a\r\nb\r\nX\r\n");
    // LF followed by CR is not a pair: the LF ends the line "a" and the CR ends an empty one, so
    // two CR LF come out.
    QTest::newRow("LF CR gives an empty line") << QByteArray("a\n\rb\r\n") << QByteArray("X\r\n")
                                               << QByteArray("a\r\n\r\nb\r\nX\r\n");
    // The first CR has no LF after it and counts as a break of its own; the second belongs to the
    // CR LF. A converter that looked at the LF alone would miss the first.
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb\r\n") << QByteArray("X\r\n")
                              << QByteArray("a\r\n\r\nb\r\nX\r\n");
    QTest::newRow("blank lines stay") << QByteArray("\r\n\r\na\r\n") << QByteArray("X\r\n")
                                      << QByteArray("\r\n\r\na\r\nX\r\n");
    QTest::newRow("emptied file gets the block alone") << QByteArray() << QByteArray("X\r\nY\r\n")
                                                       << QByteArray("X\r\nY\r\n");
    // The missing break is added, so the new items begin on a line of their own.
    QTest::newRow("no final line break") << QByteArray("a\r\nb") << QByteArray("X\r\n")
                                         << QByteArray("a\r\nb\r\nX\r\n");
    QTest::newRow("final lone CR") << QByteArray("a\r") << QByteArray("X\r\n")
                                   << QByteArray("a\r\nX\r\n");
    QTest::newRow("only a line break") << QByteArray("\n") << QByteArray("X\r\n")
                                       << QByteArray("\r\nX\r\n");
    // Each line is 64 bytes, 62 letters and CR LF, so breaks fall at regular offsets and a test
    // can place a stray one exactly.
    const QByteArray line = QByteArray(62, 'a') + "\r\n";
    QTest::newRow("lone LF deep in a long report")
        << line + line + line + "b\nc\r\n" << QByteArray("X\r\n")
        << line + line + line + "b\r\nc\r\nX\r\n";
    // The first line ends with CR at 62 and LF at 63. Offsets 61 and 125 put the stray CR right
    // before a CR LF, and 64 and 128 put it right after one, as the first byte of the next line.
    // In each case one LF has to be added directly after the stray CR.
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
    // 5000 lines of 64 bytes make 320000 bytes, so 57856 of them lie beyond the edge set below.
    for (int i = 0; i < 5000; ++i)
        large += line;
    // 262144 is a multiple of 64, so a line ends exactly at this edge: its CR is at edge - 2 and
    // its LF at edge - 1. The blocks below alter those bytes to put a stray break on either side.
    const qsizetype edge = 256 * 1024;
    {
        QByteArray before = large;
        // The ending CR LF becomes "a" and CR, so the last byte before the edge is a CR and the
        // first one after it a letter. A converter that works read by read must remember the CR to
        // know whether an LF follows.
        before[edge - 2] = 'a';
        before[edge - 1] = '\r';
        QByteArray after = before;
        after.insert(edge, '\n');
        QTest::newRow("lone CR ending a large read") << before << QByteArray("X\r\n") << after + "X\r\n";
    }
    {
        QByteArray before = large;
        // Both bytes of the ending become letters and the LF moves to the edge itself. The
        // converter must know that the byte before it, in the previous read, was no CR.
        before[edge - 2] = 'a';
        before[edge - 1] = 'a';
        before[edge] = '\n';
        QByteArray after = before;
        after.insert(edge, '\r');
        QTest::newRow("lone LF starting a large read") << before << QByteArray("X\r\n") << after + "X\r\n";
    }
    QTest::newRow("large report with CR LF only") << large << QByteArray("X\r\n") << large + "X\r\n";
    // The lengths are given because the text begins with a zero byte, at which a constructor that
    // measures the string would stop: 10 bytes before, and 13 with "X", CR and LF added.
    QTest::newRow("all bytes but line breaks kept")
        << QByteArray("\x00\xff\xb9\t<&>\x85\r\n", 10) << QByteArray("X\r\n")
        << QByteArray("\x00\xff\xb9\t<&>\x85\r\nX\r\n", 13);
    // Breaks inside the new items stay mixed in this step. The row after this one starts from such
    // content and shows the next append converting it.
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
    // An append, unlike a header, keeps no copy, and its temporary file must be gone, so the
    // report is the only entry in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("index.html")});
}

void TestReportFile::stepsKeepPermissionBitsAndOwner_data()
{
    QTest::addColumn<bool>("header");
    QTest::newRow("append") << false;
    QTest::newRow("header, and the list it keeps") << true;
}

void TestReportFile::stepsKeepPermissionBitsAndOwner()
{
#ifdef Q_OS_WIN
    QSKIP("Windows files have no permission bits and no owner of the kind a replacement keeps");
#else
    QFETCH(bool, header);
    QTemporaryDir dir;
    const kv::ReportFile report(dir.filePath(QStringLiteral("index.html")));
    writeBytes(report.path(), oldReport);
    setMode(report.path(), 0640);
    // Run as root, the replacement must also keep a tester's ownership.
    const bool root = ::geteuid() == 0;
    // Giving a file to another account takes root's rights; without them the ownership part is
    // left out and the permission bits are still checked.
    if (root)
        QCOMPARE(::chown(QFile::encodeName(report.path()).constData(), 65534, 65534), 0);
    QStringList kept{report.path()};
    if (header) {
        report.writeHeader("head\r\n");
        QCOMPARE(readBytes(report.path()), QByteArray("head\r\n"));
        // oldReport carries no list number, so the replaced list is kept under the file's date,
        // which is today's because the test has just written it. The kept copy has to pass the
        // same checks as the new report.
        kept << dir.filePath(QStringLiteral("index-%1.html").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    } else {
        report.append("X\r\n");
    }
    for (const QString &name : std::as_const(kept)) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(name).constData(), &st), 0);
        // The mask drops the file type and keeps the permission bits with the set-user, set-group
        // and sticky bits, so a bit gained on the way would be noticed too.
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        if (root) {
            QCOMPARE(st.st_uid, uid_t(65534));
            QCOMPARE(st.st_gid, gid_t(65534));
        }
    }
#endif
}

void TestReportFile::linksNeverReachOutside_data()
{
    QTest::addColumn<QString>("link");   // a name in the report folder
    QTest::addColumn<QString>("target"); // a name in the folder beside it
    QTest::addColumn<bool>("header");
    QTest::addColumn<QString>("failure");

    // The same obstacle is reported as InOutError by the header step and as FileOpenError, with
    // the path, by the append step, so each step has its own expected text.
    const QString refusedHeader = QStringLiteral("InOutError: File access denied");
    const QString refusedAppend =
        QStringLiteral("FileOpenError: Cannot open file \"%1\". Too many levels of symbolic links");
    QTest::newRow("report is a link, header") << "index.html" << "notes.txt" << true << refusedHeader;
    QTest::newRow("report is a link, append") << "index.html" << "notes.txt" << false << refusedAppend;
    // This name is the first choice for keeping oldReport, since that has no list number. The
    // header step must still succeed, without writing through the link.
    QTest::newRow("kept list's name is a link") << "index-%DATE%.html" << "notes.txt.bak" << true << "none";
    QTest::newRow("temporary-like names are a link, header")
        << ".~kvetchpad-abcdef012345.tmp" << ".notes.txt.kvtemp" << true << "none";
    QTest::newRow("temporary-like names are a link, append")
        << ".~kvetchpad-abcdef012345.tmp" << ".notes.txt.abc123" << false << "none";
}

// Whoever can plant a link in a shared report folder must not choose what the program writes:
// every file outside stays byte for byte, and none goes.
void TestReportFile::linksNeverReachOutside()
{
#ifdef Q_OS_WIN
    QSKIP("Making a symbolic link takes a privilege a tester's Windows account does not have");
#endif
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, header);
    QFETCH(QString, failure);
    // The date is filled in when the test runs, in the same form as the names of kept lists.
    link.replace(QStringLiteral("%DATE%"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("report")));
    QVERIFY(root.mkdir(QStringLiteral("outside")));
    // The names beginning with a dot look like temporary files made beside notes.txt. If a step
    // followed the link and worked in the target's folder, it might overwrite or clear one of
    // them. Each file contains its own name, so mixed-up contents show as well.
    for (const char *name : {"notes.txt", "notes.txt.bak", ".notes.txt.kvtemp", ".notes.txt.bak.kvtemp",
                             ".notes.txt.abc123"})
        writeBytes(root.filePath(QStringLiteral("outside/") + QLatin1String(name)), QByteArray("outside ") + name);
    const QString path = root.filePath(QStringLiteral("report/index.html"));
    // When the link itself takes the report's name, nothing is written beforehand: writeBytes()
    // would follow the link and alter the outside file.
    if (link != u"index.html")
        writeBytes(path, oldReport);
    // A relative target is resolved from the folder the link is in, which is why it starts by
    // going up from "report".
    QVERIFY(QFile::link(QStringLiteral("../outside/") + target, root.filePath(QStringLiteral("report/") + link)));
    const QStringList outsideBefore = snapshot(root.filePath(QStringLiteral("outside")));

    const kv::ReportFile report(path);
    const QString got = failureOf([&] {
        if (header)
            report.writeHeader("head\r\n");
        else
            report.append("X\r\n");
    });
    // Only texts with a %1 get the path, as arg() prints a warning when there is no place marker
    // to fill.
    QCOMPARE(got, failure.contains(u"%1") ? failure.arg(path) : failure);
    QCOMPARE(snapshot(root.filePath(QStringLiteral("outside"))), outsideBefore);
    if (failure == u"none")
        QCOMPARE(readBytes(path), header ? QByteArray("head\r\n") : oldReport + "X\r\n");
}

void TestReportFile::removedOrMovedFolder_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("header");
    QTest::addColumn<QString>("failure"); // %1: the report folder's path
    const QString removed = QStringLiteral("FolderGoneError: Папка отчёта \"%1\" больше не существует");
    const QString moved = QStringLiteral("FolderGoneError: Папка отчёта \"%1\" перемещена или заменена");
    QTest::newRow("removed, header") << "remove" << true << removed;
    QTest::newRow("removed, append") << "remove" << false << removed;
    QTest::newRow("renamed, header") << "rename" << true << moved;
    QTest::newRow("renamed, append") << "rename" << false << moved;
    QTest::newRow("replaced by another, header") << "replace" << true << moved;
    QTest::newRow("replaced by another, append") << "replace" << false << moved;
}

// The report folder goes while the program runs, with the working folder in it: the step says
// so with the folder's path, and writes nothing anywhere, least of all at the path's new owner.
void TestReportFile::removedOrMovedFolder()
{
    QFETCH(QString, change);
    QFETCH(bool, header);
    QFETCH(QString, failure);

    QTemporaryDir dir;
    QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("report")));
    const QString folder = root.filePath(QStringLiteral("report"));
    const QString before = QDir::currentPath();
#ifdef Q_OS_WIN
    // The report holds its folder so that Windows refuses to remove or rename it, and the step
    // goes on in it. (The working folder is not changed: Windows would refuse for that alone.)
    const kv::ReportFile report(QDir(folder).filePath(QStringLiteral("index.html")));
    Q_UNUSED(failure);
    Q_UNUSED(before);
    // The row's change is attempted and has to be refused. Nothing has been written yet, so a
    // removal cannot be failing just because the folder has contents.
    if (change == u"remove")
        QVERIFY(!root.rmdir(QStringLiteral("report")));
    else
        QVERIFY(!root.rename(QStringLiteral("report"), QStringLiteral("moved")));
    // No report exists yet, so the header creates one in the held folder while the append finds
    // nothing to open.
    QCOMPARE(failureOf([&] {
                 if (header)
                     report.writeHeader("head\r\n");
                 else
                     report.append("X\r\n");
             }),
             header ? QStringLiteral("none") : QStringLiteral("FileOpenError: Cannot open file \"%1\". %2")
                                                   .arg(report.path(), kv::systemErrorText(ENOENT)));
    QCOMPARE(QFileInfo::exists(report.path()), header);
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("moved"))));
    return;
#else
    // The process works inside the folder and gives a relative name. A working folder follows a
    // rename, so a step that used the relative name later would quietly write into "moved".
    QVERIFY(QDir::setCurrent(folder));
    const kv::ReportFile report(QStringLiteral("index.html"));
#endif
    if (change == u"remove") {
        // rmdir() takes an empty folder only, which this one is, as making the ReportFile has
        // written nothing into it.
        QVERIFY(root.rmdir(QStringLiteral("report")));
    } else {
        QVERIFY(root.rename(QStringLiteral("report"), QStringLiteral("moved")));
        // Now another folder stands at the old path. A step that went by the path alone would find
        // it and write there, and the snapshot taken next would differ.
        if (change == u"replace")
            QVERIFY(root.mkdir(QStringLiteral("report")));
    }
    const QStringList rootBefore = snapshot(dir.path());
    const QString got = failureOf([&] {
        if (header)
            report.writeHeader("head\r\n");
        else
            report.append("X\r\n");
    });
    // The working folder is put back before any comparison, because a failing one returns from the
    // test and would leave the later tests working in a folder that is gone.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(got, failure.arg(folder));
    QCOMPARE(snapshot(dir.path()), rootBefore);
    // If the vanished folder's path came out empty, joining it with the name would give a file in
    // the root folder, outside the snapshot.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/index.html")));
}

void TestReportFile::appendFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("constraint");
    QTest::addColumn<QString>("failure"); // %1: the report's full path

    // The row's name is also its setup, and the test compares it with fixed texts. Renaming a row
    // here without changing appendFailures() would silently give it the plain setup.
    const auto row = [](const char *name, Constraint c, const char *failure) {
        QTest::newRow(name) << QString::fromUtf8(name) << int(c) << QString::fromUtf8(failure);
    };
    QTest::newRow("missing report") << QStringLiteral("missing report") << int(Constraint::None)
                                    << QStringLiteral("FileOpenError: Cannot open file \"%1\". ")
                                           + kvtest::systemText(ENOENT, "No such file or directory");
    row("folder named like the report", Constraint::None,
        "FileOpenError: Cannot open file \"%1\". Is a directory");
    row("dangling symbolic link", Constraint::None,
        "FileOpenError: Cannot open file \"%1\". Too many levels of symbolic links");
    // The kinds tell how far the step got: FileOpenError when the old report cannot be read,
    // FileCreateError when a replacement cannot be made, and StreamError when writing fails.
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

#ifdef Q_OS_WIN
    if (const char *missing = missingOnWindows(Constraint(constraint)))
        QSKIP(missing);
    if (setup == u"dangling symbolic link")
        QSKIP("Making a symbolic link takes a privilege a tester's Windows account does not have");
#endif
    QTemporaryDir dir;
    const QDir root(dir.path());
    const QString path = root.filePath(QStringLiteral("index.html"));
    // The folder is opened to everybody first, so in the unprivileged rows a refusal comes from
    // the bits set below and not from the private mode of a temporary folder.
    setMode(dir.path(), 0777);
    if (setup == u"folder named like the report") {
        QVERIFY(root.mkpath(QStringLiteral("index.html/inside")));
    } else if (setup == u"dangling symbolic link") {
        QVERIFY(QFile::link(QStringLiteral("gone.html"), path));
    } else if (setup != u"missing report") {
        writeBytes(path, oldReport);
        // Each branch blocks one thing: 0222 takes away reading alone, 0444 takes away writing
        // alone, and 0755 on the folder, with the report at 0666, leaves only the folder to
        // refuse.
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
    // For the full disk the limit is 25 + 100 = 125 bytes: the old report fits under it, the block
    // does not. The write therefore fails after the step has begun, and the snapshot shows whether
    // anything was left behind.
    QCOMPARE(failureInChild(Constraint(constraint), [&] { report.append(block); },
                            qint64(oldReport.size() + 100)),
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
        // The severity serves both as the counted value and as the index into the texts. Building
        // a block also counts the bug, so this must be called exactly once for each bug.
        counters.count(kv::Severity(severity));
        return kv::ReportBlocks::bug(QStringLiteral("Баг № 9-%1").arg(ordinal),
                                     kv::imageSource(QStringLiteral("shot #%1.png").arg(ordinal)),
                                     description, kv::severityTexts().at(severity));
    };
    report.append(bug(1, QStringLiteral("один"), 4));
    report.append(bug(2, QStringLiteral("первая\r\nвторая\r\nтретья"), 4));
    // The block is built in a statement of its own because it also updates the counters. In one
    // expression the compiler could evaluate closing(counters) first, and the totals would lack
    // the third bug.
    const QByteArray lastBug = bug(3, QString(), 0);
    report.append(lastBug + kv::ReportBlocks::closing(counters));

    const QByteArray page = readBytes(report.path());
    // The sum is 9 breaks for the header, 3 blocks of 5, 2 more inside the second bug's
    // description, and 11 for the closing part, 37 in all.
    QCOMPARE(page.count("\r\n"), 9 + 3 * 5 + 2 + 11);
    // Equal counts mean no LF stands without a CR before it.
    QCOMPARE(page.count('\n'), page.count("\r\n"));
    QVERIFY(page.endsWith("</body>\r\n</html>\r\n"));
    // In a link "#" would start a fragment and cut the file name short, so it has to be written as
    // %23.
    QVERIFY(page.contains("<img src=\"shot %232.png\">"));
    QVERIFY(page.contains(kv::ReportBlocks::closing(counters)));
    QCOMPARE(counters.bugtotal, 3);
    // Two of the bugs have severity 4 and one has severity 0, which gives the two counts below.
    QCOMPARE(counters.fatalcount(), 2);
    QCOMPARE(counters.nitpickcount(), 1);
}

void TestReportFile::createKeepsEveryList_data()
{
    QTest::addColumn<QByteArray>("report"); // "<none>": no report
    QTest::addColumn<QStringList>("taken"); // names already in the folder; "name/": a folder
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("keptAs");    // empty: nothing kept

    // Builds a complete page, with header, one bug and closing, for a given list number, from
    // which the kept copy's name is expected to come.
    const auto list = [](const QString &number) {
        QByteArray page = kv::ReportBlocks::header({number, QStringLiteral("Игра"), QStringLiteral("Я"),
                                                    QStringLiteral("вчера")});
        kv::ReportCounters counters;
        counters.count(kv::Severity::Minor);
        return page + kv::ReportBlocks::bug(QStringLiteral("Баг № %1-1").arg(number), QStringLiteral("a.png"),
                                            QStringLiteral("текст"), kv::severityTexts().at(1))
               + kv::ReportBlocks::closing(counters);
    };
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QTest::newRow("finished list") << list("12") << QStringList{} << "none" << "index-12.html";
    QTest::newRow("unfinished list") << kv::ReportBlocks::header({"7", "", "", ""}) << QStringList{} << "none"
                                     << "index-7.html";
    // The search for a free name starts with the plain one and continues with (2). Both are taken
    // here, so (3) is expected.
    QTest::newRow("name taken: a free one")
        << list("12") << QStringList{"index-12.html", "index-12 (2).html"} << "none" << "index-12 (3).html";
    QTest::newRow("taken by a folder") << list("12") << QStringList{"index-12.html/"} << "none"
                                       << "index-12 (2).html";
    // The slash would split the name into folders and the colon is not allowed in Windows file
    // names; both turn into an underscore, while the Cyrillic letters stay.
    QTest::newRow("Cyrillic number, reserved characters")
        << list(QStringLiteral("Бета/2:3")) << QStringList{} << "none" << "index-Бета_2_3.html";
    QTest::newRow("no heading: the file's date") << QByteArray("hand-made\r\n") << QStringList{} << "none"
                                                 << QStringLiteral("index-%1.html").arg(today);
    QTest::newRow("empty number: the file's date")
        << list(QString()) << QStringList{} << "none" << QStringLiteral("index-%1.html").arg(today);
    QTest::newRow("empty report keeps nothing") << QByteArray() << QStringList{} << "none" << "";
    QTest::newRow("no report") << QByteArray("<none>") << QStringList{} << "none" << "";
}

// Every list a Create replaces stays beside the report byte for byte, under a name that says
// which it was; nothing that was there before is touched.
void TestReportFile::createKeepsEveryList()
{
    QFETCH(QByteArray, report);
    QFETCH(QStringList, taken);
    QFETCH(QString, failure);
    QFETCH(QString, keptAs);

    QTemporaryDir dir;
    const kv::ReportFile file(dir.filePath(QStringLiteral("index.html")));
    if (report != "<none>")
        writeBytes(file.path(), report);
    // Each occupying file contains its own name, so overwriting one would change its contents in
    // the snapshot.
    for (const QString &name : taken) {
        if (name.endsWith(u'/'))
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
        else
            writeBytes(dir.filePath(name), name.toUtf8());
    }
    const QStringList before = snapshot(dir.path());

    const QByteArray header("new header\r\n");
    QCOMPARE(failureOf([&] { file.writeHeader(header); }), failure);
    QCOMPARE(readBytes(file.path()), header);
    QStringList expected = before;
    for (QString &entry : expected) {
        // The report's entry is left out on both sides, as it is meant to change. The space after
        // the name confines the match to that one file.
        if (entry.startsWith(QStringLiteral("/index.html ")))
            entry = QString();
    }
    expected.removeAll(QString());
    QStringList after = snapshot(dir.path());
    after.removeIf([](const QString &entry) { return entry.startsWith(QStringLiteral("/index.html ")); });
    // The kept copy is compared and then taken out of the list. With an empty keptAs nothing is
    // taken out, so a copy that should not have been made remains and breaks the comparison below.
    if (!keptAs.isEmpty()) {
        QCOMPARE(readBytes(dir.filePath(keptAs)), report);
        after.removeIf([&](const QString &entry) { return entry.startsWith(u'/' + keptAs + u' '); });
    }
    // With the report and the kept copy removed, the rest has to match exactly: nothing altered,
    // nothing lost and no further file added.
    QCOMPARE(after, expected);
    QCOMPARE(temporariesIn(dir.path()), QStringList());
}

// Three lists in one folder: every one of them is kept, each under its own number.
void TestReportFile::threeListsAllKept()
{
    QTemporaryDir dir;
    const kv::ReportFile file(dir.filePath(QStringLiteral("index.html")));
    QList<QByteArray> pages;
    // Each header pushes out the list before it, bug included, so list 1 is kept when 2 is written
    // and 2 when 3 is.
    for (const char *number : {"1", "2", "3"}) {
        const QByteArray page = kv::ReportBlocks::header({QString::fromLatin1(number), "", "", ""});
        file.writeHeader(page);
        file.append("bug\r\n");
        pages << page + "bug\r\n";
    }
    // The third list is still the current one at this point; a fourth header is needed before it,
    // too, is put aside.
    file.writeHeader("fourth\r\n");
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("index-%1.html").arg(i + 1))), pages.at(i));
}

void TestReportFile::specialReportPaths_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("header"); // otherwise the append
    QTest::addColumn<QString>("failure"); // %1: the report's full path

    struct Kind {
        const char *name;
        const char *headerFailure;
        const char *appendFailure;
    };
    const Kind kinds[] = {
        {"FIFO", "InOutError: File access denied",
         "FileOpenError: Cannot open file \"%1\". Operation not permitted"},
        {"character device", "InOutError: File access denied",
         "FileOpenError: Cannot open file \"%1\". Operation not permitted"},
        {"link to /dev/zero", "InOutError: File access denied",
         "FileOpenError: Cannot open file \"%1\". Too many levels of symbolic links"},
        {"dangling link", "InOutError: File access denied",
         "FileOpenError: Cannot open file \"%1\". Too many levels of symbolic links"},
        {"link to a regular file", "InOutError: File access denied",
         "FileOpenError: Cannot open file \"%1\". Too many levels of symbolic links"},
        {"folder", "InOutError: File access denied", "FileOpenError: Cannot open file \"%1\". Is a directory"},
        {"link to a folder", "InOutError: File access denied",
         "FileOpenError: Cannot open file \"%1\". Too many levels of symbolic links"},
    };
    // Each kind gives two rows, one for each step, as the same obstacle has a different text in
    // each.
    for (const Kind &kind : kinds) {
        QTest::addRow("%s, header", kind.name) << QString::fromUtf8(kind.name) << true
                                               << QString::fromUtf8(kind.headerFailure);
        QTest::addRow("%s, append", kind.name) << QString::fromUtf8(kind.name) << false
                                               << QString::fromUtf8(kind.appendFailure);
    }
}

// The report's folder is "report"; links point into the sibling folder "elsewhere".
void TestReportFile::specialReportPaths()
{
    QFETCH(QString, kind);
    QFETCH(bool, header);
    QFETCH(QString, failure);

    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("report")));
    QVERIFY(root.mkdir(QStringLiteral("elsewhere")));
    const QString path = root.filePath(QStringLiteral("report/index.html"));
    const QByteArray nativePath = QFile::encodeName(path);
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    const QString linkedReport = root.filePath(QStringLiteral("elsewhere/list.html"));
    writeBytes(linkedReport, oldReport);
#ifdef Q_OS_WIN
    if (kind != u"folder")
        QSKIP("Windows has no named pipes or devices in a folder, and making a symbolic link takes a "
              "privilege a tester's account does not have");
    QVERIFY(root.mkdir(QStringLiteral("report/index.html")));
    Q_UNUSED(nativePath);
#else
    if (kind == u"FIFO") {
        // Opening a FIFO the usual way waits for a partner at the other end, which never comes
        // here. The step must recognise it without waiting, as the time check below demands.
        QCOMPARE(::mkfifo(nativePath.constData(), 0666), 0);
    } else if (kind == u"character device") {
        // Making a device node takes a privilege and can be refused even to root inside a
        // container, so a failure skips the row.
        if (::mknod(nativePath.constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
            QSKIP("No right to make a device node here");
    } else if (kind == u"link to /dev/zero") {
        // Reading from this device never reaches an end, so a step that followed the link and
        // tried to read the whole report would not return.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == u"dangling link") {
        QVERIFY(QFile::link(QStringLiteral("../elsewhere/gone.html"), path));
    } else if (kind == u"link to a regular file") {
        QVERIFY(QFile::link(QStringLiteral("../elsewhere/list.html"), path));
    } else if (kind == u"folder") {
        QVERIFY(root.mkdir(QStringLiteral("report/index.html")));
    } else if (kind == u"link to a folder") {
        QVERIFY(root.mkdir(QStringLiteral("elsewhere/pages")));
        QVERIFY(QFile::link(QStringLiteral("../elsewhere/pages"), path));
    }
#endif

    const kv::ReportFile report(path);
    const QStringList before = snapshot(dir.path());
    QElapsedTimer clock;
    clock.start();
    // The step runs in a child although it has no constraint, so that one that hangs is ended by
    // the child's alarm and does not stop the whole test program.
    const QString got = failureInChild(Constraint::None, [&] {
        if (header)
            report.writeHeader("head\r\n");
        else
            report.append("X\r\n");
    });
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(got, failure.contains(u"%1") ? failure.arg(path) : failure);
    // The refusal has to come within a second, the fork and the child's exit included, so a step
    // that waits on the FIFO for a while before giving up fails as well.
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    QCOMPARE(snapshot(dir.path()), before);
}

void TestReportFile::lockHeldByAnotherProgram_data()
{
    QTest::addColumn<bool>("header"); // otherwise the append
    QTest::addColumn<QString>("failure"); // %1: the report's full path
    QTest::newRow("header") << true << QStringLiteral("InOutError: I/O error 32");
    QTest::newRow("append") << false
                            << QStringLiteral("FileOpenError: Cannot open file \"%1\". "
                                              "Resource temporarily unavailable");
}

// The step waits for the other program, gives up with nothing changed (not even its stale
// temporaries are touched), and succeeds once the other program is done.
void TestReportFile::lockHeldByAnotherProgram()
{
#ifdef Q_OS_WIN
    QSKIP("The other program is a forked child holding the folder's lock, and Windows has no fork");
#else
    QFETCH(bool, header);
    QFETCH(QString, failure);

    QTemporaryDir dir;
    const kv::ReportFile report(dir.filePath(QStringLiteral("index.html")));
    writeBytes(report.path(), oldReport);
    // The name has the form of the program's own temporaries, so a step that gets the lock will
    // remove it. It has to outlast the refused step and be gone after the successful one.
    writeBytes(dir.filePath(QStringLiteral(".~kvetchpad-ab12cd34ef56.tmp")), "left by a killed program");
    const auto step = [&] {
        if (header)
            report.writeHeader("head\r\n");
        else
            report.append("X\r\n");
    };

    LockHolder other(dir.path());
    QVERIFY(other.isHeld());
    const QStringList before = snapshot(dir.path());
    QCOMPARE(failureOf(step), failure.contains(u"%1") ? failure.arg(report.path()) : failure);
    QCOMPARE(snapshot(dir.path()), before);

    // The holder has ended when this returns, so the same step is now expected to go through at
    // the first try.
    other.release();
    QCOMPARE(failureOf(step), QStringLiteral("none"));
    QCOMPARE(readBytes(report.path()), header ? QByteArray("head\r\n") : oldReport + "X\r\n");
    QCOMPARE(temporariesIn(dir.path()), QStringList());
#endif
}

void TestReportFile::staleTemporariesRemoved_data()
{
    QTest::addColumn<bool>("header");
    QTest::newRow("header") << true;
    QTest::newRow("append") << false;
}

// Only files of the temporaries' own form go; names a tester's files may have, and the names
// earlier versions of the program used, stay.
void TestReportFile::staleTemporariesRemoved()
{
    QFETCH(bool, header);
    QTemporaryDir dir;
    const QDir root(dir.path());
    const kv::ReportFile report(root.filePath(QStringLiteral("index.html")));
    writeBytes(report.path(), oldReport);
    // These have the full form: the prefix, twelve letters or digits, and ".tmp".
    for (const char *stale : {".~kvetchpad-abc123def456.tmp", ".~kvetchpad-000000000000.tmp"})
        writeBytes(root.filePath(QString::fromLatin1(stale)), "stale");
    // Each of these misses the form somewhere: another prefix, another ending, or no leading dot.
    const QStringList kept{QStringLiteral(".index.html.AbC123"), QStringLiteral(".index.html.kvtemp"),
                           QStringLiteral(".~kvetchpad-abc123def456.png"), QStringLiteral("~kvetchpad-abc123def456.tmp")};
    for (const QString &name : kept)
        writeBytes(root.filePath(name), "someone else's");
    // This name fits the form completely but belongs to a folder, and the link made below fits it
    // too. Both are expected to stay, so the kind of entry has to be checked as well as the name.
    QVERIFY(root.mkdir(QStringLiteral(".~kvetchpad-dir123dir123.tmp")));
    // Where links take a privilege, a tester's folder has none to keep.
#ifndef Q_OS_WIN
    QVERIFY(QFile::link(QStringLiteral("index.html"), root.filePath(QStringLiteral(".~kvetchpad-lnk123lnk123.tmp"))));
#endif

    if (header)
        report.writeHeader("head\r\n");
    else
        report.append("X\r\n");

    QStringList expected = kept;
    expected << QStringLiteral(".~kvetchpad-dir123dir123.tmp") << QStringLiteral("index.html");
#ifndef Q_OS_WIN
    expected << QStringLiteral(".~kvetchpad-lnk123lnk123.tmp");
#endif
    // The header step also keeps oldReport, which has no number, under today's date. The append
    // adds no file of its own.
    if (header)
        expected << QStringLiteral("index-%1.html").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // entryList() returns the names sorted, so the expected ones need the same order.
    expected.sort();
    QCOMPARE(root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             expected);
}

// Program A's list is open; program B (a forked child) cannot create one in the folder, and
// nothing changes; A's own steps go on; once A's list ends, B may start one.
void TestReportFile::oneListPerFolder()
{
#ifdef Q_OS_WIN
    QSKIP("The other program is a forked child, and Windows has no fork");
#else
    QTemporaryDir dir;
    kv::ReportFile a(dir.filePath(QStringLiteral("index.html")));
    a.claimList();
    a.writeHeader("A head\r\n");
    a.append("A bug 1\r\n");
    const QStringList before = snapshot(dir.path());
    // Program B makes its own ReportFile inside the child, so it holds nothing taken over from A.
    // The claim comes before the header: when it is refused, the exception skips the header.
    const auto createB = [&] {
        kv::ReportFile b(dir.filePath(QStringLiteral("index.html")));
        b.claimList();
        b.writeHeader("B head\r\n");
    };
    QCOMPARE(failureInChild(Constraint::None, createB), QStringLiteral("InOutError: I/O error 32"));
    QCOMPARE(snapshot(dir.path()), before);
    // B's refused attempt must not have disturbed A's claim or its page.
    a.append("A bug 2\r\n");
    QCOMPARE(readBytes(a.path()), QByteArray("A head\r\nA bug 1\r\nA bug 2\r\n"));
    a.endList();
    // The same steps succeed once A has ended its list. B's own claim ends with the child process.
    QCOMPARE(failureInChild(Constraint::None, createB), QStringLiteral("none"));
    QCOMPARE(readBytes(a.path()), QByteArray("B head\r\n"));
#endif
}

// The claim is the kernel's: a program killed with its list open leaves the folder free.
void TestReportFile::deadOwnerReleasesTheList()
{
#ifdef Q_OS_WIN
    QSKIP("The owner is a forked child killed with its list open, and Windows has no fork");
#else
    QTemporaryDir dir;
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t owner = ::fork();
    QVERIFY(owner >= 0);
    if (owner == 0) {
        kv::ReportFile a(dir.filePath(QStringLiteral("index.html")));
        a.claimList();
        a.writeHeader("A head\r\n");
        // The byte is sent after the claim and the header, so the parent looks at the folder only
        // when the list is really open.
        if (::write(ready[1], "y", 1) != 1)
            ::_exit(1);
        // The child never leaves this loop by itself. Only the kill ends it, so no destructor and
        // no endList() can be what frees the list.
        for (;;)
            ::pause();
    }
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    kv::ReportFile b(dir.filePath(QStringLiteral("index.html")));
    std::shared_ptr<const kv::HeldFolder> folder = b.folder();
    // Checked before the kill, so that the opposite result below is known to come from the owner's
    // death.
    QVERIFY(kv::ListClaim::heldElsewhere(*folder));
    ::kill(owner, SIGKILL);
    // kill() only sends the signal. Waiting until the process has ended makes sure its descriptors
    // are closed before the claim is looked at again.
    QCOMPARE(::waitpid(owner, nullptr, 0), owner);
    QVERIFY(!kv::ListClaim::heldElsewhere(*folder));
    b.claimList();
    b.writeHeader("B head\r\n");
    QCOMPARE(readBytes(b.path()), QByteArray("B head\r\n"));
    ::close(ready[0]);
    ::close(ready[1]);
#endif
}

// A list is held until its window closes, so waiting for it cannot help: Create fails at once.
// The holder lets go a moment after the attempt has begun, which a waiting Create would live
// to see.
void TestReportFile::heldListRefusedWithoutWaiting()
{
#ifdef Q_OS_WIN
    QSKIP("The other program is a forked child holding the folder's lock, and Windows has no fork");
#else
    QTemporaryDir dir;
    LockHolder holder(dir.path());
    QVERIFY(holder.isHeld());
    kv::ReportFile b(dir.filePath(QStringLiteral("index.html")));
    // A claim that waited would get the folder after one second and report "none". Getting the
    // error therefore proves that the attempt did not wait for this release.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        holder.release();
    });
    const QString failure = failureOf([&] { b.claimList(); });
    // The thread is joined before the comparison, because a failing QCOMPARE returns at once, and
    // destroying a thread that has not been joined ends the program.
    letGo.join();
    QCOMPARE(failure, QStringLiteral("InOutError: I/O error 32"));
#endif
}

namespace {

// The number 12 is what later turns up in the name index-12.html; the game is compared again after
// the record is read back.
const kv::ReportHeader oldFields{QStringLiteral("12"), QStringLiteral("Игра"), QStringLiteral("Тестер"),
                                 QStringLiteral("15.12")};

// List 12 with one bug saved and a second one typed: its record, its draft and the draft's
// picture beside the page.
void leaveUnfinishedList(const QString &dir, bool withRecord = true)
{
    // The order is the one a new list takes: claim the folder, name the fields for the record,
    // then write the header. Without keepJournal() the list gets no record, which leaves its name
    // free for the folder that createFailsWithoutItsRecord() puts there.
    kv::ReportFile list(QDir(dir).filePath(QStringLiteral("index.html")));
    list.claimList();
    if (withRecord)
        list.keepJournal(oldFields);
    list.writeHeader(kv::ReportBlocks::header(oldFields));
    // The state that holds after the append: the next bug is number 2 and one has been counted. It
    // is passed along with the block, and the test reads it back from the record.
    kv::ListState after;
    after.ordinal = 2;
    after.counters.count(kv::Severity::Serious);
    list.append(kv::ReportBlocks::bug(QStringLiteral("Баг № 12-1"), QString(), QStringLiteral("первый"),
                                      kv::severityTexts().at(3)),
                &after);
    // The drafts are written by way of the list's open folder and not a path; a result of 0 is
    // success.
    const int folder = list.folder()->fd();
    QCOMPARE(kv::DraftFile::write(folder, kv::DraftFile::nameFor("index.html"), "draft of 12-2"), 0);
    QCOMPARE(kv::DraftFile::write(folder, kv::DraftFile::pictureNameFor("index.html"), "picture of 12-2"), 0);
    // Gives the claim back while the files stay, so that the caller can start the next list in the
    // same folder.
    list.endList();
}

} // namespace

// A list replaced by a new one keeps its record, its unsaved bug's draft and the draft's
// picture beside its kept page, under that page's names; the new list starts with none of them.
void TestReportFile::createKeepsTheReplacedListsFiles()
{
    QTemporaryDir dir;
    leaveUnfinishedList(dir.path());
    const QByteArray oldPage = readBytes(dir.filePath(QStringLiteral("index.html")));

    kv::ReportFile next(dir.filePath(QStringLiteral("index.html")));
    next.claimList();
    const kv::ReportHeader fields{QStringLiteral("13"), QString(), QString(), QString()};
    next.keepJournal(fields);
    next.writeHeader(kv::ReportBlocks::header(fields));

    // The page's new name, index-12.html, replaces index.html inside the names of its companions:
    // the draft ends in it, and the picture adds ".png".
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("index-12.html"))), oldPage);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral(".~kvetchpad-draft.index-12.html"))), "draft of 12-2");
    QCOMPARE(readBytes(dir.filePath(QStringLiteral(".~kvetchpad-draft.index-12.html.png"))), "picture of 12-2");
    // Reading the record under the kept name shows that it moved with its page and still describes
    // one saved bug, with number 2 next.
    const std::optional<kv::UnfinishedList> kept = kv::ListJournal::read(*next.folder(), "index-12.html");
    QVERIFY(kept);
    QCOMPARE(kept->fields.game, oldFields.game);
    QCOMPARE(kept->state.ordinal, 2);
    QCOMPARE(kept->state.counters.bugtotal, 1);
    const std::optional<kv::UnfinishedList> current = kv::ListJournal::read(*next.folder(), "index.html");
    QVERIFY(current);
    QCOMPARE(current->fields.number, QStringLiteral("13"));
    // The new list's record starts from its own fields at bug number 1 and takes nothing over from
    // list 12.
    QCOMPARE(current->state.ordinal, 1);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral(".~kvetchpad-draft.index.html"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral(".~kvetchpad-draft.index.html.png"))));
}

void TestReportFile::createFailsWithoutItsRecord_data()
{
    QTest::addColumn<bool>("fullDisk"); // otherwise a folder in the record's place
    QTest::addColumn<QString>("failure");
    QTest::newRow("full disk") << true << QStringLiteral("InOutError: I/O error 112");
    QTest::newRow("folder in the record's place") << false << QStringLiteral("InOutError: File access denied");
}

// A list without its record could not be continued after a crash before its first bug is
// saved, so Create fails when the record cannot be written, and the old list, its record and
// its draft stay as they were.
void TestReportFile::createFailsWithoutItsRecord()
{
    QFETCH(bool, fullDisk);
    QFETCH(QString, failure);

    QTemporaryDir dir;
    // In the full-disk row the old list has a record, which must survive. In the other row it has
    // none, so that a folder can be put in the record's place.
    leaveUnfinishedList(dir.path(), fullDisk);
    if (!fullDisk)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".~kvetchpad-list.index.html")));
    // Fields the record holds as at least two bytes a letter and the page as one, so that a
    // size limit lets the page through and stops the record.
    const QString long300(300, u'ж');
    const kv::ReportHeader fields{long300, QString(), long300, long300};
    const QByteArray header = kv::ReportBlocks::header(fields);
    const QStringList before = snapshot(dir.path());
    // The object is made inside the step, so in the full-disk row the claim, the record and the
    // header all happen in the child, and the claim is gone when it ends.
    const auto create = [&] {
        kv::ReportFile next(dir.filePath(QStringLiteral("index.html")));
        next.claimList();
        next.keepJournal(fields);
        next.writeHeader(header);
    };
    const Constraint constraint = fullDisk ? Constraint::FileSizeLimit : Constraint::None;
#ifdef Q_OS_WIN
    if (const char *missing = missingOnWindows(constraint))
        QSKIP(missing);
#endif
    // Three fields of 300 letters take at least 1800 bytes in the record but 900 in the page. The
    // limit is the page plus 200 bytes, so the row works only while that sum stays below the
    // record's size; keep this in mind when the header's fixed text grows.
    QCOMPARE(failureInChild(constraint, create, qint64(header.size() + 200)), failure);
    QCOMPARE(snapshot(dir.path()), before);
}

// Separate processes append at the same time; a step that finds the lock held too long fails
// and is repeated, as a tester would press the button again.
void TestReportFile::concurrentAppendersLoseNothing()
{
#ifdef Q_OS_WIN
    QSKIP("The appenders are forked children, and Windows has no fork");
#else
    constexpr int appenders = 4;
    constexpr int blocks = 40;
    QTemporaryDir dir;
    const kv::ReportFile report(dir.filePath(QStringLiteral("index.html")));
    report.writeHeader("head\r\n");

    std::fflush(nullptr);
    QList<pid_t> children;
    for (int a = 0; a < appenders; ++a) {
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            ::alarm(120);
            for (int b = 0; b < blocks; ++b) {
                // Each block names its appender and its place in that appender's order, so a lost,
                // repeated or torn block can be recognised afterwards.
                const QByteArray block = "appender " + QByteArray::number(a) + " block "
                                         + QByteArray::number(b) + "\r\n";
                for (int attempt = 0;; ++attempt) {
                    const QString outcome = failureOf([&] { report.append(block); });
                    if (outcome == u"none")
                        break;
                    // Only the failure that means a busy lock is tried again, at most 21 attempts
                    // for a block. Any other failure ends the child with status 1, which the
                    // parent checks.
                    if (!outcome.endsWith(u"Resource temporarily unavailable") || attempt == 20)
                        ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children << pid;
    }
    for (const pid_t pid : children) {
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    const QList<QByteArray> lines = readBytes(report.path()).split('\n');
    QCOMPARE(lines.first(), QByteArray("head\r"));
    // Splitting at LF gives the header, 4 * 40 = 160 blocks and an empty piece after the last
    // break, 162 in all.
    QCOMPARE(lines.size(), 1 + appenders * blocks + 1);
    std::map<int, int> nextOf;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        int a = -1, b = -1;
        QVERIFY2(std::sscanf(lines.at(i).constData(), "appender %d block %d\r", &a, &b) == 2,
                 lines.at(i).constData());
        // Blocks of different appenders may mix freely, but each one's own must come in order from
        // 0. A step that reported failure and had written all the same would show up as a repeated
        // number.
        QCOMPARE(b, nextOf[a]++);
    }
    for (int a = 0; a < appenders; ++a)
        QCOMPARE(nextOf[a], blocks);
    QCOMPARE(temporariesIn(dir.path()), QStringList());
#endif
}

// A child appends to a report of some megabytes until it is killed at a random moment. The
// report then holds the old content and whole blocks only; the next step leaves no temporary.
void TestReportFile::killedAppendsLeaveWholeReport()
{
#ifdef Q_OS_WIN
    QSKIP("The appender is a forked child killed at a random moment, and Windows has no fork");
#else
    QTemporaryDir dir;
    const kv::ReportFile report(dir.filePath(QStringLiteral("index.html")));
    QByteArray expected = "head\r\n";
    const QByteArray line = QByteArray(78, 'r') + "\r\n";
    expected.reserve(4 << 20);
    // About 3 MB make a single append last long enough for a kill to have a fair chance of landing
    // in the middle of one.
    while (expected.size() < (3 << 20))
        expected += line;
    writeBytes(report.path(), expected);

    // The fixed seed gives the same waiting times in each run; where exactly a kill lands still
    // depends on the machine.
    QRandomGenerator random(11);
    int temporariesLeft = 0;
    for (int round = 0; round < 12; ++round) {
        const QByteArray tag = "round " + QByteArray::number(round) + " block ";
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            for (int b = 0;; ++b)
                report.append(tag + QByteArray::number(b) + "\r\n");
        }
        ::usleep(useconds_t(random.bounded(5000, 80000)));
        // The child has been appending for 5 to 80 milliseconds. SIGKILL cannot be caught, so the
        // step gets no chance to clean up after itself.
        QCOMPARE(::kill(pid, SIGKILL), 0);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFSIGNALED(status));

        const QByteArray now = readBytes(report.path());
        // However the kill landed, what was in the report before this round must still be there in
        // full.
        QVERIFY(now.startsWith(expected));
        int b = 0;
        for (const QByteArray &added : now.mid(expected.size()).split('\n')) {
            if (added.isEmpty())
                continue;
            // The blocks of this round must run from 0 without a gap and each must be complete.
            // The kill may also come before the first one is finished, and then there is nothing
            // to check here.
            QCOMPARE(added, tag + QByteArray::number(b++) + "\r");
        }
        QVERIFY(now.endsWith("\r\n"));
        // Counted before the next append, which is the step that clears such leftovers.
        temporariesLeft += int(temporariesIn(dir.path()).size());

        const QByteArray next = "after round " + QByteArray::number(round) + "\r\n";
        report.append(next);
        // How many blocks got in differs from round to round, so the next round builds on what was
        // actually found.
        expected = now + next;
        QCOMPARE(readBytes(report.path()), expected);
        QCOMPARE(temporariesIn(dir.path()), QStringList());
    }
    // The number is printed and not checked, because it depends on timing; a run with no leftovers
    // is valid too.
    qDebug("%d of 12 kills left a temporary file for the next step to remove", temporariesLeft);
#endif
}

// This main() creates no application object, as the tests need no event loop. The moc output is
// included below because a class with Q_OBJECT defined in a source file needs its generated code
// in the same unit.
QTEST_APPLESS_MAIN(TestReportFile)
#include "tst_reportfile.moc"
