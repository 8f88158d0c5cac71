/*
 * Checks on a real file system that a file is replaced whole or left alone, that leftover
 * temporaries are cleared, and that locks hold between processes. A typical case opens a folder
 * through OpenFolder, hands its descriptor to the code under test, and reads the folder back with
 * readBytes and entries, so a wrong target and a stray leftover both show. For the lock cases the
 * program starts itself again: main sends `--hold` to holdLock before any test is run, and parent
 * and child talk over the child's standard output and input. main has to set programPath before
 * the tests, as the child is started from it.
 */
#include "FileLinks.h"
#include "base/AtomicFile.h"
#include "base/FileDescriptor.h"
#include "base/Files.h"
#include "base/FolderLock.h"
#include "base/FolderTemporaries.h"
#include "base/NativeName.h"
#include "base/SystemError.h"

#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

QByteArray readBytes(const QString &path)
{
    // A file that cannot be opened yields a marker, not an empty array, so a missing target is
    // told apart from an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<unreadable>");
}

QStringList entries(const QString &dir)
{
    // Hidden is needed because the temporaries' names begin with a dot: without it a leftover
    // would go unseen and the checks for a clean folder would pass wrongly.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A folder open for the length of a test, as the program holds its report folder.
struct OpenFolder {
    explicit OpenFolder(const QString &path)
    {
        (void)folder.open(kv::NativeName::encode(path).constData(), kv::OpenMode::Folder);
        fd = folder.get();
    }
    kv::FileDescriptor folder;
    // A copy of the number held by `folder`, good only while that stays open. Declare the
    // OpenFolder before whatever is given its fd, so that it is destroyed after it.
    int fd = -1;
};

QString programPath;

// The other program of the lock cases: this test itself, started with --hold. It takes the lock
// of `what` in `folder`, says so on its standard output and holds it until its input ends or it
// is killed.
int holdLock(const char *what, const char *folderPath)
{
    OpenFolder folder(QString::fromLocal8Bit(folderPath));
    // These live at function level, not in the branches, so that whichever lock was taken is still
    // held while the loop below waits.
    kv::FileDescriptor temporary;
    QByteArray name;
    kv::FolderLock lock;
    int err = 0;
    if (std::strcmp(what, "temporary") == 0) {
        err = kv::FolderTemporaries::create(folder.fd, temporary, name);
        if (err == 0)
            err = temporary.writeAll("partial", 7);
    } else {
        err = lock.acquire(folder.fd, std::chrono::milliseconds(2000));
        name = "folder";
    }
    // The one line the parent reads: the temporary's name, which it then opens, or the word
    // `folder`, or `failed`, which it treats as an error.
    std::printf("%s\n", err ? "failed" : name.constData());
    // Output to a pipe is buffered, so without the flush the line would stay here while the parent
    // waits for it.
    std::fflush(stdout);
    // Returns only when the parent closes the pipe; a killed child never gets past this loop.
    while (std::fgetc(stdin) != EOF) {
    }
    return err ? 1 : 0;
}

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
    void locksBindOtherPrograms_data();
    void locksBindOtherPrograms();
};

void TestAtomicFile::commitReplacesTheTarget_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("expectedMode");
    // The umask set in the test would give a new file 0640, so 0604 can only come from the file
    // that was there before.
    QTest::newRow("existing file keeps its bits") << true << 0604;
    // 0666 without the bits of umask 027 is 0640.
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
#ifndef Q_OS_WIN
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0604), 0);
#endif
        // Taken after the chmod, since this identity is what open() is given as the file to
        // resemble.
        QCOMPARE(kv::Files::identityOf(kv::NativeName::encode(target).constData(), like), 0);
    }
#ifndef Q_OS_WIN
    // The umask belongs to the whole process. It is put back right after open(), and the result is
    // compared only after that, because a failing QCOMPARE returns from the test at once.
    const mode_t umaskBefore = ::umask(027);
#endif
    OpenFolder folder(dir.path());
    kv::AtomicFile file(folder.fd, "index.html");
    const int opened = file.open(existing ? &like : nullptr);
#ifndef Q_OS_WIN
    ::umask(umaskBefore);
#endif
    QCOMPARE(opened, 0);
    QCOMPARE(file.write("new "), 0);
    QCOMPARE(file.write("content"), 0);
    // Both writes have gone to the temporary, so until the commit the target is still the old
    // file, or still missing.
    QCOMPARE(readBytes(target), existing ? QByteArray("old") : QByteArray("<unreadable>"));
    QCOMPARE(file.commit(), 0);

    QCOMPARE(readBytes(target), QByteArray("new content"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("index.html")});
#ifdef Q_OS_WIN
    // The skip comes last so that the checks of content and leftovers above still run on Windows.
    Q_UNUSED(expectedMode);
    QSKIP("Windows keeps no permission bits: the file's access comes from its folder");
#else
    struct stat now {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &now), 0);
    // The mask drops the file type that st_mode also carries and keeps the permission, set-id and
    // sticky bits.
    QCOMPARE(int(now.st_mode & 07777), expectedMode);
#endif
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
        // Shows that there was a temporary to remove; otherwise the empty listing below would
        // prove nothing.
        QVERIFY(QFile::exists(dir.filePath(kv::NativeName::decode(file.temporaryName()))));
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
    // Clean-up looks only at names of this form, so without this check the temporary might survive
    // for its name and not for its lock.
    QVERIFY(kv::FolderTemporaries::isTemporaryName(file.temporaryName()));
    QCOMPARE(file.write("new"), 0);
    // Had this removed the temporary, the commit below would have nothing to rename.
    kv::FolderTemporaries::removeStale(folder.fd);
    QCOMPARE(file.commit(), 0);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("index.html"))), QByteArray("new"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("index.html")});
}

void TestAtomicFile::firstFailureIsRemembered()
{
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    // Windows refuses to remove the folder the program holds. What it refuses instead is the
    // replacement of a file another program holds open without sharing its removal.
    const QString target = dir.filePath(QStringLiteral("index.html"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const HANDLE other = ::CreateFileW(reinterpret_cast<const wchar_t *>(target.utf16()), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(other != INVALID_HANDLE_VALUE);
    OpenFolder folder(dir.path());
    kv::AtomicFile file(folder.fd, "index.html");
    QCOMPARE(file.open(), 0);
    QCOMPARE(file.write("new"), 0);
    const int held = kv::SystemError::fromWindowsCode(ERROR_SHARING_VIOLATION);
    QCOMPARE(file.commit(), held);
    ::CloseHandle(other);
    // After the failed commit every further call, even open(), gives the first error again, and
    // the stage stays at Rename.
    QCOMPARE(file.write("x"), held);
    QCOMPARE(file.commit(), held);
    QCOMPARE(file.open(), held);
    QCOMPARE(file.failedStage(), kv::AtomicFile::Stage::Rename);
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("index.html")});
    QCOMPARE(readBytes(target), QByteArray("old"));
#else
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("gone")));
    // The folder is opened first and removed afterwards: its descriptor stays valid, but creating
    // a file in it fails with ENOENT.
    OpenFolder folder(dir.filePath(QStringLiteral("gone")));
    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("gone")));
    kv::AtomicFile file(folder.fd, "index.html");
    QCOMPARE(file.open(), ENOENT);
    QCOMPARE(file.write("x"), ENOENT);
    QCOMPARE(file.commit(), ENOENT);
    QCOMPARE(file.failedStage(), kv::AtomicFile::Stage::Open);
    QCOMPARE(entries(dir.path()), QStringList());
#endif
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
#ifdef Q_OS_WIN
    QSKIP("Windows has no limit on a program's file size to make a full disk with");
#else
    // The size limit cannot be raised again by an ordinary process, so it is set in a child and
    // the test's own process stays free of it.
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // The signal's default action would kill the child at the limit; ignored, it lets the
        // write fail with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        OpenFolder folder(dir.path());
        kv::AtomicFile file(folder.fd, "index.html");
        // The text is 23 bytes against a limit of 10. The child leaves by _exit, which runs no
        // destructors, so the clean folder seen by the parent shows that the failure itself
        // removed the temporary.
        const bool remembered = file.open() == 0 && file.write("far more than ten bytes") == EFBIG
                                && file.write("y") == EFBIG && file.commit() == EFBIG
                                && file.failedStage() == kv::AtomicFile::Stage::Write;
        ::_exit(remembered ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // False when a signal ended the child, in which case its exit status would mean nothing.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readBytes(target), QByteArray("old"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("index.html")});
#endif
}

void TestAtomicFile::temporaryNames_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("ours");
    QTest::newRow("ours") << QByteArray(".~kvetchpad-abcdef012345.tmp") << true;
    // This row and the next stand on either side of the twelve characters a name must have.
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
    // The link's target lies in a folder of its own, so damage done by following the link would
    // show there.
    QTemporaryDir outside;
    const QString name = QStringLiteral(".~kvetchpad-abcdef012345.tmp");
    const QString path = dir.filePath(name);
    const QString target = outside.filePath(QStringLiteral("target"));
    for (const QString &bystander : {dir.filePath(QStringLiteral(".notes.txt.abc123")), target}) {
        QFile file(bystander);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    kv::FileDescriptor holder;
    if (kind == u"link") {
        if (!FileLinks::make(target, path))
            QSKIP(FileLinks::noLinksHere);
    } else if (kind == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(name));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("partial");
        file.close();
        if (kind == u"foreign") {
#ifdef Q_OS_WIN
            QSKIP("Windows has no numeric owner: another user's running program locks its temporary as any other");
#else
            // Giving a file to another user takes privilege, so this row needs to run as root. The
            // file is not locked: only its owner keeps it from being removed.
            QCOMPARE(::chown(QFile::encodeName(path).constData(), ::geteuid() + 1, ::getegid()), 0);
#endif
        }
        if (kind == u"locked") {
            QCOMPARE(holder.open(kv::NativeName::encode(path).constData(), kv::OpenMode::Write), 0);
            // The holder is in this same process, so the row relies on a lock that binds other
            // descriptors of the process too.
            QCOMPARE(holder.tryLock(), 0);
        }
    }
    {
        OpenFolder folder(dir.path());
        kv::FolderTemporaries::removeStale(folder.fd);
    }
    // Closed only now, so that the lock was held for the whole clean-up.
    holder.close();
    const QFileInfo left(path);
    // exists() follows a link and is false for one that dangles, so isSymLink() is asked as well
    // before the entry counts as gone.
    QCOMPARE(!left.exists() && !left.isSymLink(), removed);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral(".notes.txt.abc123"))), QByteArray("keep"));
    QCOMPARE(readBytes(target), QByteArray("keep"));
}

void TestAtomicFile::locksBindOtherPrograms_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("killed");
    QTest::newRow("a temporary being written, its program killed") << "temporary" << true;
    QTest::newRow("a temporary being written, its program ended") << "temporary" << false;
    QTest::newRow("the folder's lock, its program killed") << "folder" << true;
    QTest::newRow("the folder's lock, its program ended") << "folder" << false;
}

// Two programs in one report folder: what one holds the other neither takes nor removes, and
// whatever way the holder ends, its locks end with it.
void TestAtomicFile::locksBindOtherPrograms()
{
    QFETCH(QString, what);
    QFETCH(bool, killed);
    QTemporaryDir dir;
    QProcess other;
    other.setProgram(programPath);
    other.setArguments({QStringLiteral("--hold"), what, dir.path()});
    other.start();
    QVERIFY(other.waitForStarted());
    // The child prints only after its attempt at the lock, so once its line is here the checks
    // below cannot run too early.
    QVERIFY(other.waitForReadyRead(20000));
    const QByteArray held = other.readLine().trimmed();
    QVERIFY2(!held.isEmpty() && held != "failed", held.constData());

    OpenFolder folder(dir.path());
    if (what == u"temporary") {
        kv::FileDescriptor candidate;
        QCOMPARE(candidate.openAt(folder.fd, held.constData(), kv::OpenMode::Read), 0);
        // The file can be opened by name, but its lock is refused at once with EWOULDBLOCK.
        QCOMPARE(candidate.tryLock(), int(EWOULDBLOCK));
        kv::FolderTemporaries::removeStale(folder.fd);
        QCOMPARE(entries(dir.path()), QStringList{QString::fromLatin1(held)});
    } else {
        kv::FolderLock lock;
        // A short wait is enough, as the child keeps the lock until it is told to end.
        QCOMPARE(lock.acquire(folder.fd, std::chrono::milliseconds(100)), int(EWOULDBLOCK));
    }

    if (killed) {
        // The child gets no chance to tidy up, so it is the system that must let go of the lock.
        other.kill();
    } else {
        // The child's fgetc now sees the end of its input, and holdLock returns in the ordinary
        // way.
        other.closeWriteChannel();
    }
    QVERIFY(other.waitForFinished(20000));
    if (!killed)
        QCOMPARE(other.exitCode(), 0);

    if (what == u"temporary") {
        // The same call that left the temporary alone above now removes it, the only difference
        // being that its holder has ended.
        kv::FolderTemporaries::removeStale(folder.fd);
        QCOMPARE(entries(dir.path()), QStringList());
    } else {
        kv::FolderLock lock;
        QCOMPARE(lock.acquire(folder.fd, std::chrono::milliseconds(2000)), 0);
    }
}

int main(int argc, char **argv)
{
    // Four arguments, as in `--hold temporary FOLDER` after the program's name. This must come
    // before qExec, which would take `--hold` for an option of its own.
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0)
        return holdLock(argv[2], argv[3]);
    // Made absolute so that the child is found whatever the current folder is when it is started.
    programPath = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    TestAtomicFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_atomicfile.moc"
