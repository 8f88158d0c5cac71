/*
 * Puts a new file through create, write, giveName and discard in a fresh folder for each row,
 * while chosen file-system calls fail with set errno values, then judges the result by what the
 * folder holds. A data row supplies the errno values, refuseAsRow passes them to FileSystemCalls
 * and keeps two of them, and the checks use those two to decide what to expect. The refusals
 * belong to no test object, so they have to be set before the file under test is made and cleared
 * after the row. AtomicFile gets the same treatment at the end, with permission changes refused.
 */
#include "FileLinks.h"
#include "base/AtomicFile.h"
#include "base/FileDescriptor.h"
#include "base/FileSystemCalls.h"
#include "base/Files.h"
#include "base/FolderTemporaries.h"
#include "base/NativeName.h"
#include "base/NewFile.h"

#include <QtTest>

#include <cerrno>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// A new file takes its name whole or not at all, and never a name that is taken, also where the
// file system lacks hard links, renames that refuse to replace, unnamed files or permission bits:
// each lack is made here on the local disk, as exFAT and FAT through FUSE and SMB mounts have it.

using kv::FileSystemCalls::Call;

namespace {

// The marker keeps a file that cannot be opened apart from an empty one, which would otherwise
// compare equal.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<unreadable>");
}

// QVERIFY and QCOMPARE return from this helper alone: on a failure the row is marked failed, but
// the calling test goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList entries(const QString &dir)
{
    // Hidden shows leftovers whose names start with a dot, and System shows links that point to
    // nothing; without them those entries would go unnoticed. The sort is by character code, so
    // "shot (2).png" comes before "shot.png": a space is less than a dot.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// fd is a copy of the number that folder holds, so this object has to outlive whatever is given
// fd. The tests declare it before the NewFile, which is therefore destroyed first.
struct OpenFolder {
    explicit OpenFolder(const QString &path)
    {
        (void)folder.open(kv::NativeName::encode(path).constData(), kv::OpenMode::Folder);
        fd = folder.get();
    }
    kv::FileDescriptor folder;
    int fd = -1;
};

#ifdef Q_OS_WIN
// Windows keeps no permission bits: the checks of the bits a file gets have nothing to look at.
constexpr bool keepsModeBits = false;

// Needed for compiling alone: the comparisons stand behind a plain if on keepsModeBits, so they
// are built here though not run.
quint32 modeOf(const QString &)
{
    return 0;
}

quint64 inodeOf(const QString &path)
{
    kv::FileIdentity identity;
    return kv::Files::identityOf(kv::NativeName::encode(path).constData(), identity) == 0 ? identity.inode : 0;
}
#else
constexpr bool keepsModeBits = true;

mode_t modeOf(const QString &path)
{
    // lstat looks at the name itself and does not follow a link. The mask drops the file type:
    // 0100604 for a regular file becomes 0604.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Returns 0 on failure, so two missing files would look like one; compare inodes after the names
// are known to exist.
ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}
#endif

// An errno of 0 lifts a refusal. The list has to cover each call that refuseAsRow or a test
// refuses, or the refusal would reach the next row.
void refuseNothing()
{
    for (const Call call : {Call::Link, Call::RenameNoReplace, Call::OpenUnnamed, Call::ChangeMode})
        kv::FileSystemCalls::refuse(call, 0);
}

} // namespace

class TestNewFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_folder;
    // The errno of the current row, 0 where the call works; kept because the checks after
    // refuseAsRow expect different results for a link and for a copy.
    int m_linkRefusal = 0;
    int m_modeRefusal = 0;

    QString path(const QString &name) const { return m_folder + u'/' + name; }

    // The file systems as the calls they refuse make them.
    static void fileSystems()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("rename");
        QTest::addColumn<int>("unnamed");
        QTest::addColumn<int>("mode");
        // The values follow the column order: link, rename, unnamed, mode. 0 lets the call
        // through.
        QTest::newRow("every call") << 0 << 0 << 0 << 0;
        QTest::newRow("no unnamed files") << 0 << 0 << int(EOPNOTSUPP) << 0;
        QTest::newRow("no exclusive rename") << 0 << int(EINVAL) << int(EOPNOTSUPP) << 0;
        QTest::newRow("exFAT through FUSE") << int(EPERM) << int(EINVAL) << int(EOPNOTSUPP) << 0;
        QTest::newRow("FAT through FUSE") << int(EPERM) << int(EINVAL) << int(EOPNOTSUPP) << int(ENOSYS);
        // One lack has several error numbers: links are refused with EPERM above and EOPNOTSUPP
        // here, a mode change with ENOSYS above and EPERM here. Each has to lead to the same
        // outcome.
        QTest::newRow("SMB mount") << int(EOPNOTSUPP) << int(EINVAL) << int(EINVAL) << int(EPERM);
        // The unnamed file can be created, but the link that would name it is refused, so giveName
        // has to get the content under the name another way.
        QTest::newRow("unnamed files but no links") << int(EPERM) << 0 << 0 << 0;
    }

    // Works only in a test whose data has these four columns. Zeros are passed on too, so each row
    // sets all four calls.
    void refuseAsRow()
    {
        QFETCH(int, link);
        QFETCH(int, rename);
        QFETCH(int, unnamed);
        QFETCH(int, mode);
        kv::FileSystemCalls::refuse(Call::Link, link);
        kv::FileSystemCalls::refuse(Call::RenameNoReplace, rename);
        kv::FileSystemCalls::refuse(Call::OpenUnnamed, unnamed);
        kv::FileSystemCalls::refuse(Call::ChangeMode, mode);
        m_linkRefusal = link;
        m_modeRefusal = mode;
    }

private Q_SLOTS:
    void init()
    {
        // currentTestFunction is the same for all rows of a test, so the random number separates
        // them; otherwise the second row of takesAFreeName would find the first row's shot.png.
        m_folder = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u'-'
                                  + QString::number(QRandomGenerator::global()->generate()));
        QVERIFY(QDir().mkpath(m_folder));
    }

    // QtTest runs this after failed and skipped rows too.
    void cleanup() { refuseNothing(); }

    void takesAFreeName_data() { fileSystems(); }
    void takesAFreeName()
    {
        refuseAsRow();
        OpenFolder folder(m_folder);
        kv::NewFile file(folder.fd);
        QCOMPARE(file.create(), 0);
        QCOMPARE(file.file().writeAll("picture", 7), 0);
        QCOMPARE(file.file().sync(), 0);
        QCOMPARE(file.giveName("shot.png"), 0);
        // After giveName, discard must leave the named file alone, and no temporary may remain
        // beside it.
        file.discard();
        QCOMPARE(entries(m_folder), QStringList({QStringLiteral("shot.png")}));
        QCOMPARE(readBytes(path(QStringLiteral("shot.png"))), QByteArray("picture"));
        if (m_modeRefusal == 0 && keepsModeBits)
            QCOMPARE(modeOf(path(QStringLiteral("shot.png"))), kv::FolderTemporaries::newFileMode());
    }

    // A file, a link to a file outside, a link to nothing: each keeps its name; nothing outside
    // the folder is created; the next free name is taken.
    void neverReplacesAName_data() { fileSystems(); }
    void neverReplacesAName()
    {
        refuseAsRow();
        writeBytes(path(QStringLiteral("shot.png")), "theirs");
        // A sibling of m_folder, so it stays out of that folder's listing but is still removed
        // with m_dir.
        const QString outside = m_folder + QStringLiteral("-outside");
        QVERIFY(QDir().mkpath(outside));
        writeBytes(outside + QStringLiteral("/there.png"), "there");
        const bool links = FileLinks::make(outside + QStringLiteral("/there.png"), path(QStringLiteral("link.png")))
                           && FileLinks::make(outside + QStringLiteral("/gone.png"), path(QStringLiteral("dangling.png")));
        OpenFolder folder(m_folder);
        kv::NewFile file(folder.fd);
        QCOMPARE(file.create(), 0);
        QCOMPARE(file.file().writeAll("mine", 4), 0);
        // A taken name does not use the file up: the same object, with its content, is offered
        // further names below.
        QCOMPARE(file.giveName("shot.png"), EEXIST);
        // Where links cannot be made, the plain-file half is still checked before the row is
        // reported as skipped.
        if (!links) {
            QCOMPARE(file.giveName("shot (2).png"), 0);
            file.discard();
            QCOMPARE(readBytes(path(QStringLiteral("shot.png"))), QByteArray("theirs"));
            QCOMPARE(readBytes(path(QStringLiteral("shot (2).png"))), QByteArray("mine"));
            QSKIP(FileLinks::noLinksHere);
        }
        // A check that follows links would find nothing behind dangling.png and call the name
        // free.
        for (const char *taken : {"link.png", "dangling.png"})
            QCOMPARE(file.giveName(taken), EEXIST);
        QCOMPARE(file.giveName("shot (2).png"), 0);
        file.discard();
        QCOMPARE(readBytes(path(QStringLiteral("shot.png"))), QByteArray("theirs"));
        QCOMPARE(readBytes(path(QStringLiteral("shot (2).png"))), QByteArray("mine"));
        QCOMPARE(QFile::symLinkTarget(path(QStringLiteral("dangling.png"))), outside + QStringLiteral("/gone.png"));
        // Writing through the dangling link would have created gone.png here.
        QCOMPARE(entries(outside), QStringList({QStringLiteral("there.png")}));
        QCOMPARE(readBytes(outside + QStringLiteral("/there.png")), QByteArray("there"));
        QCOMPARE(entries(m_folder), QStringList({QStringLiteral("dangling.png"), QStringLiteral("link.png"),
                                                 QStringLiteral("shot (2).png"), QStringLiteral("shot.png")}));
    }

    // The kept list and the draft's picture: an existing file's content under a further name,
    // by a link or by a copy with its bits; the file itself stays as it was.
    void adoptedFileGetsAFurtherName_data() { fileSystems(); }
    void adoptedFileGetsAFurtherName()
    {
        refuseAsRow();
        const QString page = path(QStringLiteral("index.html"));
        writeBytes(page, "old page");
#ifndef Q_OS_WIN
        // 0604 is not what the usual umasks give (022 makes 0644, 077 makes 0600), so a copy with
        // default bits would be noticed.
        QVERIFY(::chmod(QFile::encodeName(page).constData(), 0604) == 0);
#endif
        OpenFolder folder(m_folder);
        {
            kv::FileDescriptor opened;
            QCOMPARE(opened.openAt(folder.fd, "index.html", kv::OpenMode::Read), 0);
            kv::NewFile kept(folder.fd);
            kept.adopt(std::move(opened));
            // The adopted file's own name counts as taken as well.
            QCOMPARE(kept.giveName("index.html"), EEXIST);
            QCOMPARE(kept.giveName("index-12.html"), 0);
        }
        QCOMPARE(entries(m_folder), QStringList({QStringLiteral("index-12.html"), QStringLiteral("index.html")}));
        QCOMPARE(readBytes(page), QByteArray("old page"));
        QCOMPARE(readBytes(path(QStringLiteral("index-12.html"))), QByteArray("old page"));
        // Equal inodes mean one file under two names. That is expected exactly where links work;
        // elsewhere the further name must be a separate copy.
        const bool linked = inodeOf(page) == inodeOf(path(QStringLiteral("index-12.html")));
        QCOMPARE(linked, m_linkRefusal == 0);
        if (m_modeRefusal == 0 && keepsModeBits)
            QCOMPARE(modeOf(path(QStringLiteral("index-12.html"))), 0604u);
    }

    void discardedLeavesNothing_data() { fileSystems(); }
    void discardedLeavesNothing()
    {
        refuseAsRow();
        OpenFolder folder(m_folder);
        {
            // Dropped without discard, so the destructor has to clean up.
            kv::NewFile dropped(folder.fd);
            QCOMPARE(dropped.create(), 0);
            QCOMPARE(dropped.file().writeAll("half", 4), 0);
        }
        kv::NewFile discarded(folder.fd);
        QCOMPARE(discarded.create(), 0);
        discarded.discard();
        // The second object is still alive here, so discard itself must have removed the file.
        QCOMPARE(entries(m_folder), QStringList());
    }

    // A program killed while the file is written leaves no file under a real name, and what it
    // leaves is cleaned up by the next one.
    void killedWhileWritingLeavesNoName_data() { fileSystems(); }
    void killedWhileWritingLeavesNoName()
    {
        refuseAsRow();
#ifdef Q_OS_WIN
        QSKIP("Windows has no fork(); tst_atomicfile's locksBindOtherPrograms kills a program while it writes");
#else
        OpenFolder folder(m_folder);
        // Output still buffered at the fork would exist in both processes and could be printed
        // twice.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            kv::NewFile file(folder.fd);
            // The child cannot report through QtTest, so it exits with 1, which the parent sees as
            // an end without a signal. SIGKILL cannot be caught, so no destructor runs.
            if (file.create() != 0 || file.file().writeAll("half", 4) != 0)
                ::_exit(1);
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // The list may be empty: an unnamed file vanishes with its process.
        for (const QString &entry : entries(m_folder))
            QVERIFY2(kv::FolderTemporaries::isTemporaryName(QFile::encodeName(entry)), qPrintable(entry));
        // waitpid has returned, so the writer is gone before its leftovers are cleaned up.
        kv::FolderTemporaries::removeStale(folder.fd);
        QCOMPARE(entries(m_folder), QStringList());
#endif
    }

    // A failure that is no lack of the file system is reported, not worked around.
    void otherFailuresAreReported_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("rename");
        QTest::addColumn<int>("unnamed");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("creates");
        QTest::newRow("link: I/O error") << int(EIO) << 0 << 0 << 0 << true;
        // Unnamed files are refused here so that the rename is reached; an unnamed file would take
        // its name by the link, which works in this row.
        QTest::newRow("rename: I/O error") << 0 << int(EIO) << int(EOPNOTSUPP) << 0 << true;
        // EINVAL from the rename counts as a lack and leads on to the link, whose ENOSPC is a real
        // failure and must come back.
        QTest::newRow("no exclusive rename, link: disk full") << int(ENOSPC) << int(EINVAL) << int(EOPNOTSUPP) << 0
                                                              << true;
        QTest::newRow("unnamed file: disk full") << 0 << 0 << int(ENOSPC) << 0 << false;
        QTest::newRow("mode: I/O error") << 0 << 0 << int(EOPNOTSUPP) << int(EIO) << false;
    }

    void otherFailuresAreReported()
    {
        QFETCH(bool, creates);
        QFETCH(int, link);
        QFETCH(int, rename);
        QFETCH(int, unnamed);
        QFETCH(int, mode);
#ifdef Q_OS_WIN
        if (link == EIO && unnamed == 0)
            QSKIP("Windows has no unnamed files: a new file takes its name by a rename, never by a link");
#endif
        refuseAsRow();
        OpenFolder folder(m_folder);
        kv::NewFile file(folder.fd);
        const int created = file.create();
        if (!creates) {
            // In the mode row the EOPNOTSUPP for unnamed files is a lack to get past, so the EIO
            // of the mode change is what create returns.
            QCOMPARE(created, unnamed == ENOSPC ? ENOSPC : mode);
        } else {
            QCOMPARE(created, 0);
            QCOMPARE(file.giveName("shot.png"), link == EIO ? EIO : rename == EIO ? EIO : ENOSPC);
            file.discard();
        }
        // Where create failed, nothing was discarded, so create must have left the folder empty by
        // itself.
        QCOMPARE(entries(m_folder), QStringList());
    }

    // The report, the record and the draft are replaced through AtomicFile: on a file system
    // without permission bits the replacement goes on with the bits the mount gives.
    void atomicFileWithoutModeBits_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("ENOSYS") << int(ENOSYS);
        QTest::newRow("EPERM") << int(EPERM);
        QTest::newRow("EOPNOTSUPP") << int(EOPNOTSUPP);
    }

    void atomicFileWithoutModeBits()
    {
        QFETCH(int, mode);
        kv::FileSystemCalls::refuse(Call::ChangeMode, mode);
        writeBytes(path(QStringLiteral("index.html")), "old");
        kv::FileIdentity like;
        QVERIFY(kv::Files::identityOf(kv::NativeName::encode(path(QStringLiteral("index.html"))).constData(), like) == 0);
        OpenFolder folder(m_folder);
        // The replacement is tried both with the old file's identity as a model and without one;
        // each pass needs an AtomicFile of its own.
        const kv::FileIdentity *models[] = {&like, nullptr};
        for (const kv::FileIdentity *model : models) {
            kv::AtomicFile file(folder.fd, "index.html");
            QCOMPARE(file.open(model), 0);
            QCOMPARE(file.write("new"), 0);
            QCOMPARE(file.commit(), 0);
        }
        QCOMPARE(readBytes(path(QStringLiteral("index.html"))), QByteArray("new"));
        QCOMPARE(entries(m_folder), QStringList({QStringLiteral("index.html")}));
    }
};

QTEST_GUILESS_MAIN(TestNewFile)
#include "tst_newfile.moc"
