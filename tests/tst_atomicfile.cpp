#include "base/AtomicFile.h"
#include "base/Files.h"
#include "base/FolderTemporaries.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<unreadable>");
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A folder open for the length of a test, as the program holds its report folder.
struct OpenFolder {
    explicit OpenFolder(const QString &path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~OpenFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    int fd;
};

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commitReplacesTheTarget_data();
    void commitReplacesTheTarget();
    void uncommittedLeavesNothing();
    void temporaryIsLockedWhileWritten();
    void firstFailureIsRemembered();
    void writeFailureLeavesTargetWhole();
    void temporaryNames_data();
    void temporaryNames();
    void staleTemporaries_data();
    void staleTemporaries();
};

void TestAtomicFile::commitReplacesTheTarget_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("expectedMode");
    QTest::newRow("existing file keeps its bits") << true << 0604;
    QTest::newRow("new file gets the bits open() would give") << false << 0640;
}

void TestAtomicFile::commitReplacesTheTarget()
{
    QFETCH(bool, existing);
    QFETCH(int, expectedMode);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("index.html"));
    kv::FileIdentity like;
    if (existing) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0604), 0);
        QCOMPARE(kv::Files::identityOf(QFile::encodeName(target).constData(), like), 0);
    }
    const mode_t umaskBefore = ::umask(027);
    OpenFolder folder(dir.path());
    kv::AtomicFile file(folder.fd, "index.html");
    const int opened = file.open(existing ? &like : nullptr);
    ::umask(umaskBefore);
    QCOMPARE(opened, 0);
    QCOMPARE(file.write("new "), 0);
    QCOMPARE(file.write("content"), 0);
    QCOMPARE(readBytes(target), existing ? QByteArray("old") : QByteArray("<unreadable>"));
    QCOMPARE(file.commit(), 0);

    QCOMPARE(readBytes(target), QByteArray("new content"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("index.html")});
    struct stat now {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &now), 0);
    QCOMPARE(int(now.st_mode & 07777), expectedMode);
}

void TestAtomicFile::uncommittedLeavesNothing()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("index.html"));
    {
        OpenFolder folder(dir.path());
        kv::AtomicFile file(folder.fd, "index.html");
        QCOMPARE(file.open(), 0);
        QCOMPARE(file.write("never seen"), 0);
        QVERIFY(QFile::exists(dir.filePath(QFile::decodeName(file.temporaryName()))));
    }
    QCOMPARE(entries(dir.path()), QStringList());
}

// Another program's clean-up removes only temporaries no one holds: the one being written is
// locked until it has its real name.
void TestAtomicFile::temporaryIsLockedWhileWritten()
{
    QTemporaryDir dir;
    OpenFolder folder(dir.path());
    kv::AtomicFile file(folder.fd, "index.html");
    QCOMPARE(file.open(), 0);
    QVERIFY(kv::FolderTemporaries::isTemporaryName(file.temporaryName()));
    QCOMPARE(file.write("new"), 0);
    kv::FolderTemporaries::removeStale(folder.fd);
    QCOMPARE(file.commit(), 0);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("index.html"))), QByteArray("new"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("index.html")});
}

void TestAtomicFile::firstFailureIsRemembered()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("gone")));
    OpenFolder folder(dir.filePath(QStringLiteral("gone")));
    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("gone")));
    kv::AtomicFile file(folder.fd, "index.html");
    QCOMPARE(file.open(), ENOENT);
    QCOMPARE(file.write("x"), ENOENT);
    QCOMPARE(file.commit(), ENOENT);
    QCOMPARE(file.failedStage(), kv::AtomicFile::Stage::Open);
    QCOMPARE(entries(dir.path()), QStringList());
}

// A full disk is a forked child with a small file size limit.
void TestAtomicFile::writeFailureLeavesTargetWhole()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("index.html"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        OpenFolder folder(dir.path());
        kv::AtomicFile file(folder.fd, "index.html");
        const bool remembered = file.open() == 0 && file.write("far more than ten bytes") == EFBIG
                                && file.write("y") == EFBIG && file.commit() == EFBIG
                                && file.failedStage() == kv::AtomicFile::Stage::Write;
        ::_exit(remembered ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readBytes(target), QByteArray("old"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("index.html")});
}

void TestAtomicFile::temporaryNames_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("ours");
    QTest::newRow("ours") << QByteArray(".~kvetchpad-abcdef012345.tmp") << true;
    QTest::newRow("eleven letters") << QByteArray(".~kvetchpad-abcdef01234.tmp") << false;
    QTest::newRow("thirteen letters") << QByteArray(".~kvetchpad-abcdef0123456.tmp") << false;
    QTest::newRow("capitals") << QByteArray(".~kvetchpad-ABCDEF012345.tmp") << false;
    QTest::newRow("another ending") << QByteArray(".~kvetchpad-abcdef012345.png") << false;
    QTest::newRow("no leading dot") << QByteArray("~kvetchpad-abcdef012345.tmp") << false;
    QTest::newRow("a tester's hidden file") << QByteArray(".notes.txt.abc123") << false;
    QTest::newRow("an earlier version's") << QByteArray(".index.html.kvtemp") << false;
}

void TestAtomicFile::temporaryNames()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, ours);
    QCOMPARE(kv::FolderTemporaries::isTemporaryName(entry), ours);
}

void TestAtomicFile::staleTemporaries_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    QTest::newRow("left by a killed program") << "file" << true;
    QTest::newRow("being written by another program") << "locked" << false;
    QTest::newRow("another user's") << "foreign" << false;
    QTest::newRow("a link") << "link" << false;
    QTest::newRow("a folder") << "folder" << false;
}

// Only the temporaries' own form is ever looked at: what else the folder holds stays.
void TestAtomicFile::staleTemporaries()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString name = QStringLiteral(".~kvetchpad-abcdef012345.tmp");
    const QString path = dir.filePath(name);
    const QByteArray native = QFile::encodeName(path);
    const QString target = outside.filePath(QStringLiteral("target"));
    for (const QString &bystander : {dir.filePath(QStringLiteral(".notes.txt.abc123")), target}) {
        QFile file(bystander);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    int holder = -1;
    if (kind == u"link") {
        QVERIFY(QFile::link(target, path));
    } else if (kind == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(name));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("partial");
        file.close();
        if (kind == u"foreign")
            QCOMPARE(::chown(native.constData(), ::geteuid() + 1, ::getegid()), 0);
        if (kind == u"locked") {
            holder = ::open(native.constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(holder >= 0);
            QCOMPARE(::flock(holder, LOCK_EX), 0);
        }
    }
    {
        OpenFolder folder(dir.path());
        kv::FolderTemporaries::removeStale(folder.fd);
    }
    if (holder >= 0)
        ::close(holder);
    struct stat status {};
    QCOMPARE(::lstat(native.constData(), &status) != 0, removed);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral(".notes.txt.abc123"))), QByteArray("keep"));
    QCOMPARE(readBytes(target), QByteArray("keep"));
}

QTEST_APPLESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
