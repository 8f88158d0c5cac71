#include "base/FileDescriptor.h"
#include "base/Files.h"
#include "base/HeldFolder.h"

#include <QtTest>

#include <cerrno>
#include <memory>

#include <sys/stat.h>

Q_DECLARE_METATYPE(kv::FileKind)

namespace {

// A held folder with one entry of every kind a tester's folder may hold at a report's name.
class KindsFolder {
public:
    KindsFolder()
    {
        QFile file(m_dir.filePath(QStringLiteral("file")));
        m_ready = file.open(QIODevice::WriteOnly) && file.write("12345") == 5;
        file.close();
        m_ready = m_ready && QDir(m_dir.path()).mkdir(QStringLiteral("folder"))
                  && QFile::link(QStringLiteral("file"), m_dir.filePath(QStringLiteral("link")))
                  && QFile::link(QStringLiteral("gone"), m_dir.filePath(QStringLiteral("dangling")))
                  && ::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("fifo"))).constData(), 0600) == 0
                  && kv::HeldFolder::open(m_dir.path(), m_held) == 0;
    }
    bool isReady() const { return m_ready; }
    int fd() const { return m_held->fd(); }
    QByteArray path(const char *name) const { return QFile::encodeName(m_dir.filePath(QString::fromLatin1(name))); }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<const kv::HeldFolder> m_held;
    bool m_ready = false;
};

} // namespace

class TestFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesInTheFolder_data();
    void namesInTheFolder();
    void pathsFollowLinks();
    void createNewNeverTakesAName_data();
    void createNewNeverTakesAName();
    void identityFollowsTheFileNotTheName();
};

void TestFiles::namesInTheFolder_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("lookErr");
    QTest::addColumn<kv::FileKind>("kind");
    QTest::addColumn<int>("readErr");
    QTest::newRow("file") << QByteArray("file") << 0 << kv::FileKind::File << 0;
    QTest::newRow("folder") << QByteArray("folder") << 0 << kv::FileKind::Folder << 0;
    QTest::newRow("link: looked at, never opened through") << QByteArray("link") << 0 << kv::FileKind::Link << int(ELOOP);
    QTest::newRow("dangling link") << QByteArray("dangling") << 0 << kv::FileKind::Link << int(ELOOP);
    // Opened at once, without a writer: the caller refuses it as no plain file.
    QTest::newRow("FIFO") << QByteArray("fifo") << 0 << kv::FileKind::Other << 0;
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

    kv::FileIdentity looked;
    QCOMPARE(kv::Files::identityAt(folder.fd(), name.constData(), looked), lookErr);
    if (lookErr == 0) {
        QCOMPARE(looked.kind, kind);
        if (kind == kv::FileKind::File)
            QCOMPARE(looked.size, qint64(5));
    }

    kv::FileDescriptor opened;
    QCOMPARE(opened.openAt(folder.fd(), name.constData(), kv::OpenMode::Read), readErr);
    if (readErr == 0) {
        kv::FileIdentity status;
        QCOMPARE(opened.status(status), 0);
        QCOMPARE(status.kind, kind);
        QVERIFY(status == looked);
    }
}

void TestFiles::pathsFollowLinks()
{
    KindsFolder folder;
    QVERIFY(folder.isReady());
    kv::FileIdentity throughLink;
    kv::FileIdentity file;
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
    kv::FileIdentity before;
    QCOMPARE(kv::Files::identityAt(folder.fd(), name.constData(), before), 0);
    kv::FileDescriptor created;
    QCOMPARE(created.openAt(folder.fd(), name.constData(), kv::OpenMode::CreateNew), int(EEXIST));
    kv::FileIdentity after;
    QCOMPARE(kv::Files::identityAt(folder.fd(), name.constData(), after), 0);
    QVERIFY(after == before);
    QVERIFY(!QFileInfo::exists(QFile::decodeName(folder.path("gone"))));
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

    kv::FileDescriptor again;
    QCOMPARE(again.openAt(folder.fd(), "file", kv::OpenMode::CreateNew), 0);
    QCOMPARE(again.writeAll("12345", 5), 0);
    kv::FileIdentity rewritten;
    QCOMPARE(again.status(rewritten), 0);
    QVERIFY(!rewritten.sameFile(first));
    QVERIFY(!(rewritten == first));

    QCOMPARE(again.truncate(2), 0);
    kv::FileIdentity shorter;
    QCOMPARE(again.status(shorter), 0);
    QVERIFY(shorter.sameFile(rewritten));
    QCOMPARE(shorter.size, qint64(2));
    QVERIFY(!(shorter == rewritten));

    QCOMPARE(kv::Files::remove(folder.fd(), "renamed"), 0);
    QCOMPARE(kv::Files::remove(folder.fd(), "renamed"), int(ENOENT));
}

QTEST_APPLESS_MAIN(TestFiles)
#include "tst_files.moc"
