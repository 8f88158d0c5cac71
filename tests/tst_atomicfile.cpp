#include "base/AtomicFile.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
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

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commitReplacesTheTarget_data();
    void commitReplacesTheTarget();
    void uncommittedLeavesNothing();
    void usualTemporaryNameTakenByAnother();
    void firstFailureIsRemembered();
    void writeFailureLeavesTargetWhole();
    void temporaryNames_data();
    void temporaryNames();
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
    struct stat like {};
    if (existing) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0604), 0);
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &like), 0);
    }
    const mode_t umaskBefore = ::umask(027);
    kv::AtomicFile file(QFile::encodeName(target));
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
        kv::AtomicFile file(QFile::encodeName(target));
        QCOMPARE(file.open(), 0);
        QCOMPARE(file.write("never seen"), 0);
        QVERIFY(QFile::exists(QFile::decodeName(file.temporaryName())));
    }
    QCOMPARE(entries(dir.path()), QStringList());
}

// A file under the usual name may be another writer's: it is left alone.
void TestAtomicFile::usualTemporaryNameTakenByAnother()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("index.html"));
    const QString usual = dir.filePath(QString::fromLatin1(kv::AtomicFile::usualTemporaryName("index.html")));
    QCOMPARE(usual, dir.filePath(QStringLiteral(".index.html.kvtemp")));
    QFile other(usual);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("another writer's");
    other.close();

    kv::AtomicFile file(QFile::encodeName(target));
    QCOMPARE(file.open(), 0);
    const QByteArray temporary = file.temporaryName();
    QVERIFY(kv::AtomicFile::isTemporaryName(temporary.mid(temporary.lastIndexOf('/') + 1), "index.html"));
    QVERIFY(!temporary.endsWith(".kvtemp"));
    QCOMPARE(file.write("new"), 0);
    QCOMPARE(file.commit(), 0);
    QCOMPARE(readBytes(target), QByteArray("new"));
    QCOMPARE(readBytes(usual), QByteArray("another writer's"));
    QCOMPARE(entries(dir.path()),
             (QStringList{QStringLiteral(".index.html.kvtemp"), QStringLiteral("index.html")}));
}

void TestAtomicFile::firstFailureIsRemembered()
{
    QTemporaryDir dir;
    kv::AtomicFile file(QFile::encodeName(dir.filePath(QStringLiteral("missing/index.html"))));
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
        kv::AtomicFile file(QFile::encodeName(target));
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
    QTest::newRow("ours") << QByteArray(".index.html.aZ09xY") << true;
    QTest::newRow("the usual one") << QByteArray(".index.html.kvtemp") << true;
    QTest::newRow("five letters") << QByteArray(".index.html.aZ09x") << false;
    QTest::newRow("seven letters") << QByteArray(".index.html.aZ09xYz") << false;
    QTest::newRow("not a letter") << QByteArray(".index.html.aZ-9xY") << false;
    QTest::newRow("no leading dot") << QByteArray("xindex.html.aZ09xY") << false;
    QTest::newRow("another file's") << QByteArray(".other.html.aZ09xY") << false;
    QTest::newRow("the file itself") << QByteArray("index.html") << false;
    QTest::newRow("the backup's is another file's") << QByteArray(".index.html.bak.aZ09xY") << false;
}

void TestAtomicFile::temporaryNames()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, ours);
    QCOMPARE(kv::AtomicFile::isTemporaryName(entry, "index.html"), ours);
}

QTEST_APPLESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
