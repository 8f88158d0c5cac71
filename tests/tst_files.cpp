/*
 * Checks the file layer against real entries in temporary folders: what a name in a held folder
 * turns out to be, how opens treat it, and which error number comes back. Most tests build a
 * KindsFolder, require isReady() before using its descriptor, then act through that descriptor and
 * a bare name. Results are compared as FileIdentity values taken before and after a step, so a
 * replaced or altered file shows up even when its name stays. The Windows-only tests add names
 * that point outside the folder, a file held open elsewhere, and the numbers and texts shown for
 * errors.
 */
#include "FileLinks.h"
#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "base/Files.h"
#include "base/HeldFolder.h"
#include "base/NativeName.h"
#include "base/SystemError.h"

#include <QtTest>

#include <cerrno>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

// Lets a FileKind travel through QVariant, which is how the data table's "kind" column stores it
// and QFETCH reads it back.
Q_DECLARE_METATYPE(kv::FileKind)

namespace {

// A held folder with one entry of every kind a tester's folder may hold at a report's name.
class KindsFolder {
public:
    // Each step is joined to m_ready with &&, so the first failure skips the later ones and the
    // flag stays false. A constructor cannot report failure through QVERIFY, so the tests ask
    // isReady() instead.
    KindsFolder()
    {
        QFile file(m_dir.filePath(QStringLiteral("file")));
        // The five bytes are the size that namesInTheFolder expects of a plain file.
        m_ready = file.open(QIODevice::WriteOnly) && file.write("12345") == 5;
        file.close();
        m_ready = m_ready && QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
        // The targets are relative names: "file" exists beside the link, while "gone" is not
        // created, which leaves the second link dangling. The result goes to m_links apart from
        // m_ready, so that on Windows a lack of links skips cases and does not fail them.
        m_links = FileLinks::make(QStringLiteral("file"), m_dir.filePath(QStringLiteral("link")))
                  && FileLinks::make(QStringLiteral("gone"), m_dir.filePath(QStringLiteral("dangling")));
#ifndef Q_OS_WIN
        // Outside Windows links are required, so failing to make them makes the whole folder
        // unready.
        m_ready = m_ready && m_links
                  && ::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("fifo"))).constData(), 0600) == 0;
#endif
        // Opened last, and only if everything before it succeeded; otherwise m_held stays null.
        m_ready = m_ready && kv::HeldFolder::open(m_dir.path(), m_held) == 0;
    }
    bool isReady() const { return m_ready; }
    bool hasLinks() const { return m_links; }
    // Dereferences m_held, so it may be called only after isReady() has returned true.
    int fd() const { return m_held->fd(); }
    // Returns a temporary array: a pointer from constData() is good only within the full
    // expression that calls path(), as in a direct argument to a call.
    QByteArray path(const char *name) const { return kv::NativeName::encode(m_dir.filePath(QString::fromLatin1(name))); }
    QString dir() const { return m_dir.path(); }

private:
    // Declared before m_held and so destroyed after it: the reference to the held folder is
    // dropped before the temporary tree is deleted.
    QTemporaryDir m_dir;
    std::shared_ptr<const kv::HeldFolder> m_held;
    bool m_ready = false;
    bool m_links = false;
};

// What a case needs that the platform or its rights may lack; the case is skipped, saying why.
#define SKIP_WITHOUT(folder, name)                                                                                   \
    do {                                                                                                             \
        if ((name == "link" || name == "dangling") && !(folder).hasLinks())                                         \
            QSKIP(FileLinks::noLinksHere);                                                                           \
        if (name == "fifo" && kIsWindows)                                                                            \
            QSKIP("Windows has no FIFOs in folders");                                                                \
    } while (false)

#ifdef Q_OS_WIN
// A macro body cannot contain #ifdef, so SKIP_WITHOUT tests this constant. It may stand below the
// macro because the name is looked up where the macro is expanded.
constexpr bool kIsWindows = true;
#else
constexpr bool kIsWindows = false;
#endif

} // namespace

class TestFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot ending in _data first and then calls its partner once for each row it
    // added.
    void namesInTheFolder_data();
    void namesInTheFolder();
    void pathsFollowLinks();
    void createNewNeverTakesAName_data();
    void createNewNeverTakesAName();
    void identityFollowsTheFileNotTheName();
    void positionedCallsLeaveThePosition();
    void cyrillicNames();
#ifdef Q_OS_WIN
    void namesThatLeaveTheFolder_data();
    void namesThatLeaveTheFolder();
    void fileHeldByAnotherProgram_data();
    void fileHeldByAnotherProgram();
    void windowsNumbersInTheTexts();
#endif
};

void TestFiles::namesInTheFolder_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("lookErr");
    QTest::addColumn<kv::FileKind>("kind");
    QTest::addColumn<int>("readErr");
    // A lookErr or readErr of 0 means the call must succeed; any other value is the exact errno
    // expected.
    QTest::newRow("file") << QByteArray("file") << 0 << kv::FileKind::File << 0;
    QTest::newRow("folder") << QByteArray("folder") << 0 << kv::FileKind::Folder << 0;
    QTest::newRow("link: looked at, never opened through") << QByteArray("link") << 0 << kv::FileKind::Link << int(ELOOP);
    QTest::newRow("dangling link") << QByteArray("dangling") << 0 << kv::FileKind::Link << int(ELOOP);
    // Opened at once, without a writer: the caller refuses it as no plain file.
    QTest::newRow("FIFO") << QByteArray("fifo") << 0 << kv::FileKind::Other << 0;
    // The kind here is a filler: with a nonzero lookErr the test does not compare it.
    QTest::newRow("missing") << QByteArray("missing") << int(ENOENT) << kv::FileKind::Other << int(ENOENT);
}

void TestFiles::namesInTheFolder()
{
    QFETCH(QByteArray, name);
    QFETCH(int, lookErr);
    QFETCH(kv::FileKind, kind);
    QFETCH(int, readErr);
    KindsFolder folder;
    QVERIFY(folder.isReady());
    // QSKIP returns from the function it is expanded in, so this must stand in the test itself,
    // after the folder has been built and knows whether it has links.
    SKIP_WITHOUT(folder, name);

    kv::FileIdentity looked;
    QCOMPARE(kv::Files::identityAt(folder.fd(), name.constData(), looked), lookErr);
    if (lookErr == 0) {
        QCOMPARE(looked.kind, kind);
        // Only the plain file has a size fixed by the test; what a folder or link reports depends
        // on the file system.
        if (kind == kv::FileKind::File)
            QCOMPARE(looked.size, qint64(5));
    }

    kv::FileDescriptor opened;
    QCOMPARE(opened.openAt(folder.fd(), name.constData(), kv::OpenMode::Read), readErr);
    if (readErr == 0) {
        kv::FileIdentity status;
        QCOMPARE(opened.status(status), 0);
        QCOMPARE(status.kind, kind);
        // The identity found by name and the one read from the open descriptor must agree.
        // `looked` is filled in at this point, since each row with a readErr of 0 also has a
        // lookErr of 0.
        QVERIFY(status == looked);
    }
}

void TestFiles::pathsFollowLinks()
{
    KindsFolder folder;
    QVERIFY(folder.isReady());
    if (!folder.hasLinks())
        QSKIP(FileLinks::noLinksHere);
    kv::FileIdentity throughLink;
    kv::FileIdentity file;
    // A full path is resolved through the link, unlike identityAt, which describes the link
    // itself. That is why the dangling link below gives ENOENT here but succeeds in
    // namesInTheFolder.
    QCOMPARE(kv::Files::identityOf(folder.path("link").constData(), throughLink), 0);
    QCOMPARE(kv::Files::identityAt(folder.fd(), "file", file), 0);
    QVERIFY(throughLink == file);
    kv::FileIdentity dangling;
    QCOMPARE(kv::Files::identityOf(folder.path("dangling").constData(), dangling), int(ENOENT));
}

void TestFiles::createNewNeverTakesAName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("file") << QByteArray("file");
    QTest::newRow("link to a file") << QByteArray("link");
    QTest::newRow("dangling link: nothing is made where it leads") << QByteArray("dangling");
    QTest::newRow("FIFO") << QByteArray("fifo");
}

void TestFiles::createNewNeverTakesAName()
{
    QFETCH(QByteArray, name);
    KindsFolder folder;
    QVERIFY(folder.isReady());
    SKIP_WITHOUT(folder, name);
    kv::FileIdentity before;
    QCOMPARE(kv::Files::identityAt(folder.fd(), name.constData(), before), 0);
    kv::FileDescriptor created;
    // A taken name must give EEXIST even when it is a link whose target is missing.
    QCOMPARE(created.openAt(folder.fd(), name.constData(), kv::OpenMode::CreateNew), int(EEXIST));
    kv::FileIdentity after;
    QCOMPARE(kv::Files::identityAt(folder.fd(), name.constData(), after), 0);
    QVERIFY(after == before);
    // Creating through the dangling link would have made "gone", which the unchanged identity of
    // the link alone would not reveal.
    QVERIFY(!QFileInfo::exists(kv::NativeName::decode(folder.path("gone"))));
}

// The journal and the screenshot check rely on it: a rename keeps the file's identity, and a
// file written anew under the same name has another.
void TestFiles::identityFollowsTheFileNotTheName()
{
    KindsFolder folder;
    QVERIFY(folder.isReady());
    kv::FileIdentity first;
    QCOMPARE(kv::Files::identityAt(folder.fd(), "file", first), 0);
    QCOMPARE(kv::Files::rename(folder.fd(), "file", "renamed"), 0);
    kv::FileIdentity renamed;
    QCOMPARE(kv::Files::identityAt(folder.fd(), "renamed", renamed), 0);
    QVERIFY(renamed == first);

    // The first file still exists as "renamed" while its old name is written anew. Were it removed
    // earlier, the file system could give its number to the new file, and the two might look the
    // same.
    kv::FileDescriptor again;
    QCOMPARE(again.openAt(folder.fd(), "file", kv::OpenMode::CreateNew), 0);
    // Same name, bytes and length as the first file, so neither name nor size can tell them apart.
    QCOMPARE(again.writeAll("12345", 5), 0);
    kv::FileIdentity rewritten;
    QCOMPARE(again.status(rewritten), 0);
    QVERIFY(!rewritten.sameFile(first));
    QVERIFY(!(rewritten == first));

    // Cutting 5 bytes to 2 separates the two comparisons: sameFile still holds, while == sees the
    // changed state.
    QCOMPARE(again.truncate(2), 0);
    kv::FileIdentity shorter;
    QCOMPARE(again.status(shorter), 0);
    QVERIFY(shorter.sameFile(rewritten));
    QCOMPARE(shorter.size, qint64(2));
    QVERIFY(!(shorter == rewritten));

    QCOMPARE(kv::Files::remove(folder.fd(), "renamed"), 0);
    QCOMPARE(kv::Files::remove(folder.fd(), "renamed"), int(ENOENT));
}

// Readers that share a descriptor (a picture and its packing) read at their own positions;
// Windows moves the file's own position with every positioned call unless it is put back.
void TestFiles::positionedCallsLeaveThePosition()
{
    QTemporaryDir dir;
    std::shared_ptr<const kv::HeldFolder> held;
    QCOMPARE(kv::HeldFolder::open(dir.path(), held), 0);
    kv::FileDescriptor file;
    QCOMPARE(file.openAt(held->fd(), "file", kv::OpenMode::CreateNew), 0);
    QCOMPARE(file.writeAll("0123", 4), 0);
    QCOMPARE(file.writeAllAt("XY", 2, 8), 0);
    // The position is 4 after "0123", and the write at 8 must not move it, so "45" lands at 4 and
    // 5. The file is then "012345", a two-byte gap and "XY", 10 bytes in all; a moved position
    // would put "45" after "XY".
    QCOMPARE(file.writeAll("45", 2), 0);

    kv::FileDescriptor reader;
    QCOMPARE(reader.openAt(held->fd(), "file", kv::OpenMode::Read), 0);
    char bytes[16] = {};
    qsizetype got = 0;
    QCOMPARE(reader.read(bytes, 3, got), 0);
    QCOMPARE(QByteArray(bytes, got), QByteArray("012"));
    // Asks for 16 bytes at offset 8 where only 2 remain: a short read is a success, and `got`
    // carries the count.
    QCOMPARE(reader.readAt(bytes, 16, 8, got), 0);
    QCOMPARE(QByteArray(bytes, got), QByteArray("XY"));
    // Offset 10 is exactly the end of the file, which gives 0 bytes and no error.
    QCOMPARE(reader.readAt(bytes, 16, 10, got), 0);
    QCOMPARE(got, qsizetype(0));
    // The plain reads go on from 3, where the first one stopped, in spite of the two positioned
    // reads between them.
    QCOMPARE(reader.read(bytes, 3, got), 0);
    QCOMPARE(QByteArray(bytes, got), QByteArray("345"));
}

// Testers name folders and files in Russian: a name reaches the system as it was typed, and the
// held folder's path does too.
void TestFiles::cyrillicNames()
{
    QTemporaryDir dir;
    const QString folderName = QStringLiteral("Отчёты тестера");
    QVERIFY(QDir(dir.path()).mkdir(folderName));
    std::shared_ptr<const kv::HeldFolder> held;
    QCOMPARE(kv::HeldFolder::open(dir.filePath(folderName), held), 0);
    held->requirePresent();
    const QByteArray name = kv::NativeName::encode(QStringLiteral("Баг-лист №1.html"));
    kv::FileDescriptor file;
    QCOMPARE(file.openAt(held->fd(), name.constData(), kv::OpenMode::CreateNew), 0);
    QCOMPARE(file.writeAll("page", 4), 0);
    QCOMPARE(file.close(), 0);
    // Lists the folder through Qt and not through the layer under test, so a name garbled the same
    // way on writing and reading would still be noticed.
    QCOMPARE(QDir(held->path()).entryList(QDir::Files), QStringList{QStringLiteral("Баг-лист №1.html")});
    const QByteArray renamed = kv::NativeName::encode(QStringLiteral("Ёжик.html"));
    QCOMPARE(kv::Files::rename(held->fd(), name.constData(), renamed.constData()), 0);
    kv::FileIdentity byPath;
    QCOMPARE(kv::Files::identityOf(kv::NativeName::encode(held->filePath(QStringLiteral("Ёжик.html"))).constData(),
                                   byPath),
             0);
    // The 4 bytes of "page" show that the path leads to the file written above under its first
    // name.
    QCOMPARE(byPath.size, qint64(4));
    QCOMPARE(kv::NativeName::decode(kv::NativeName::encode(held->filePath(QStringLiteral("Ёжик.html")))),
             held->filePath(QStringLiteral("Ёжик.html")));
}

#ifdef Q_OS_WIN
void TestFiles::namesThatLeaveTheFolder_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("backslash") << QByteArray("folder\\inside");
    QTest::newRow("slash") << QByteArray("folder/inside");
    QTest::newRow("parent") << QByteArray("..");
    QTest::newRow("parent, then a name") << QByteArray("..\\outside");
    // On NTFS a colon separates a file's name from the name of a stream inside it, so this would
    // reach into "file" without any separator.
    QTest::newRow("a stream of another file") << QByteArray("file:stream");
}

// Windows' relative opens take a path: the layer lets only a name of the held folder through.
void TestFiles::namesThatLeaveTheFolder()
{
    QFETCH(QByteArray, name);
    KindsFolder folder;
    QVERIFY(folder.isReady());
    const QStringList before = QDir(folder.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    kv::FileIdentity identity;
    QCOMPARE(kv::Files::identityAt(folder.fd(), name.constData(), identity), int(EINVAL));
    kv::FileDescriptor created;
    QCOMPARE(created.openAt(folder.fd(), name.constData(), kv::OpenMode::CreateNew), int(EINVAL));
    // None of these may reach the disk: the refusal must be EINVAL for the name itself, not ENOENT
    // from a lookup that found nothing.
    QCOMPARE(created.openAt(folder.fd(), name.constData(), kv::OpenMode::Read), int(EINVAL));
    QCOMPARE(kv::Files::remove(folder.fd(), name.constData()), int(EINVAL));
    // The source name is valid here, so the refusal has to come from checking the target.
    QCOMPARE(kv::Files::rename(folder.fd(), "file", name.constData()), int(EINVAL));
    QCOMPARE(QDir(folder.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // The listing above shows "folder" but not its contents, so an entry "inside" has to be looked
    // for separately.
    QCOMPARE(QDir(folder.dir() + QStringLiteral("/folder")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestFiles::fileHeldByAnotherProgram_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("remove") << "remove";
    QTest::newRow("replace by a rename") << "replace";
    QTest::newRow("rename") << "rename";
    QTest::newRow("open for writing") << "write";
}

// A browser or an editor holds the page without sharing its removal or writing: the step fails
// with Windows' own number, whose text the tester knows ("I/O error 32").
void TestFiles::fileHeldByAnotherProgram()
{
    QFETCH(QString, step);
    KindsFolder folder;
    QVERIFY(folder.isReady());
    const std::wstring path = kv::NativeName::decode(folder.path("file")).toStdWString();
    // Sharing only FILE_SHARE_READ denies others both writing and deletion, and Windows counts a
    // rename as needing delete access. Every step of the table therefore meets a sharing
    // violation, number 32.
    const HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(other != INVALID_HANDLE_VALUE);
    int err = 0;
    if (step == u"remove") {
        err = kv::Files::remove(folder.fd(), "file");
    } else if (step == u"replace") {
        kv::FileDescriptor mine;
        QCOMPARE(mine.openAt(folder.fd(), "mine", kv::OpenMode::CreateNew), 0);
        err = kv::Files::rename(folder.fd(), "mine", "file");
    } else if (step == u"rename") {
        err = kv::Files::rename(folder.fd(), "file", "renamed");
    } else {
        kv::FileDescriptor writer;
        err = writer.openAt(folder.fd(), "file", kv::OpenMode::Write);
    }
    ::CloseHandle(other);
    // Checked after the handle is closed: a failed QCOMPARE returns at once and would leave the
    // file held while the temporary folder is being removed.
    QCOMPARE(kv::SystemError::windowsCode(err), kv::InOutError::sharingViolation);
    QCOMPARE(kv::InOutError::codeForErrno(err), kv::InOutError::sharingViolation);
    QCOMPARE(kv::InOutError::textFor(kv::InOutError::codeForErrno(err)), QStringLiteral("I/O error 32"));
    QVERIFY(!kv::systemErrorText(err).isEmpty());
    // Whichever step was refused, the file must still be there under its own name.
    QVERIFY(QFileInfo::exists(kv::NativeName::decode(folder.path("file"))));
}

// The numbers the texts show are Windows' own, for the errno values portable code compares too.
void TestFiles::windowsNumbersInTheTexts()
{
    // Pairs an errno value with the Windows number to be shown, such as ENOSPC with 112. The last
    // two start from Windows numbers, 33 and 123, and must come back unchanged after the trip
    // through fromWindowsCode and codeForErrno.
    const struct {
        int err;
        int shown;
    } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {ENOSPC, 112}, {EEXIST, 80},
                 {kv::SystemError::fromWindowsCode(33), 33}, {kv::SystemError::fromWindowsCode(123), 123}};
    for (const auto &c : cases) {
        QCOMPARE(kv::InOutError::codeForErrno(c.err), c.shown);
        const QString text = kv::systemErrorText(c.err);
        // System messages on Windows usually end with a full stop and a line break; both must be
        // gone so that the text can stand inside a longer sentence.
        QVERIFY2(!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'\n'), qPrintable(text));
        // "Unknown error" is how the C library answers a number it has no text for.
        QVERIFY2(!text.startsWith(QStringLiteral("Unknown error")), qPrintable(text));
    }
}
#endif

// Runs the tests without creating an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestFiles)
#include "tst_files.moc"
