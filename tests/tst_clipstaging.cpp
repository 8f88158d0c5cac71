#include "base/Failure.h"
#include "base/HeldFolder.h"
#include "report/ClipStaging.h"
#include "report/DraftFile.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

const QByteArray reportName = QByteArrayLiteral("index.html");

// A report folder held as the program holds it, with the names of the draft's clip files.
class ClipFolder {
public:
    ClipFolder()
    {
        if (kv::HeldFolder::open(m_dir.path(), m_held) != 0)
            m_held.reset();
    }
    const kv::HeldFolder &held() const { return *m_held; }
    bool isOpen() const { return m_held != nullptr; }
    QString part() const { return m_dir.filePath(QFile::decodeName(kv::DraftFile::clipPartNameFor(reportName))); }
    QString staged() const { return m_dir.filePath(QFile::decodeName(kv::DraftFile::clipNameFor(reportName))); }

    static bool write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<const kv::HeldFolder> m_held;
};

QString refusal(int err)
{
#ifdef Q_OS_WIN
    // Windows' own description, as the program shows it there.
    return QStringLiteral("Клип не сохранён: ") + kv::systemErrorText(err);
#else
    return QStringLiteral("Клип не сохранён: ") + QString::fromLocal8Bit(std::strerror(err));
#endif
}

#ifdef Q_OS_WIN
// Windows refuses a rename onto a folder as access denied.
constexpr int folderInTheWay = EACCES;
#else
constexpr int folderInTheWay = EISDIR;
#endif

} // namespace

class TestClipStaging : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void partPathIsBesideTheReport();
    void take_data();
    void take();
    void discardPartLeavesTheStagedClip();
};

// The recorder writes where the draft's part name is, in the held folder itself.
void TestClipStaging::partPathIsBesideTheReport()
{
    ClipFolder folder;
    QVERIFY(folder.isOpen());
    QCOMPARE(kv::ClipStaging(folder.held(), reportName).partPath(), folder.part());
}

void TestClipStaging::take_data()
{
    QTest::addColumn<bool>("partWritten");
    QTest::addColumn<QString>("atStaged"); // "", "clip" or "folder"
    QTest::addColumn<int>("err");
    QTest::newRow("first clip of the bug") << true << QString() << 0;
    QTest::newRow("a new clip replaces the one staged before") << true << QStringLiteral("clip") << 0;
    QTest::newRow("no part: the recorder wrote nothing") << false << QStringLiteral("clip") << int(ENOENT);
    QTest::newRow("a folder at the clip's name") << true << QStringLiteral("folder") << folderInTheWay;
}

void TestClipStaging::take()
{
    QFETCH(bool, partWritten);
    QFETCH(QString, atStaged);
    QFETCH(int, err);
    ClipFolder folder;
    QVERIFY(folder.isOpen());
    if (partWritten)
        QVERIFY(ClipFolder::write(folder.part(), "new clip"));
    if (atStaged == u"clip")
        QVERIFY(ClipFolder::write(folder.staged(), "old clip"));
    if (atStaged == u"folder")
        QVERIFY(QDir().mkpath(folder.staged() + QStringLiteral("/inside")));

    const kv::ClipStaging staging(folder.held(), reportName);
    QString message;
    try {
        staging.take();
    } catch (const kv::Failure &failure) {
        message = failure.message();
    }

    QCOMPARE(message, err ? refusal(err) : QString());
    // Whatever happened, no part is left for a later run to take for a clip.
    QVERIFY(!QFileInfo::exists(folder.part()));
    if (err == 0)
        QCOMPARE(ClipFolder::read(folder.staged()), QByteArray("new clip"));
    else if (atStaged == u"clip")
        QCOMPARE(ClipFolder::read(folder.staged()), QByteArray("old clip"));
    else
        QVERIFY(QFileInfo(folder.staged()).isDir());
}

// A part cut short goes, and nothing else; a missing one is no failure.
void TestClipStaging::discardPartLeavesTheStagedClip()
{
    ClipFolder folder;
    QVERIFY(folder.isOpen());
    QVERIFY(ClipFolder::write(folder.part(), "half a clip"));
    QVERIFY(ClipFolder::write(folder.staged(), "whole clip"));
    const kv::ClipStaging staging(folder.held(), reportName);
    staging.discardPart();
    staging.discardPart();
    QVERIFY(!QFileInfo::exists(folder.part()));
    QCOMPARE(ClipFolder::read(folder.staged()), QByteArray("whole clip"));
}

QTEST_GUILESS_MAIN(TestClipStaging)
#include "tst_clipstaging.moc"
