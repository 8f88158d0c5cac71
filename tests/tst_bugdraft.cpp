/*
 * Checks how an unfinished bug is kept on disk. BugDraft turns it into checksummed bytes and back,
 * DraftFile reads and writes those in a held folder, and DraftKeeper takes states from the caller
 * and writes them later from another thread. The format tests change encoded bytes and mostly
 * renew the checksum, so that the fault under test is what gets refused. The keeper tests look at
 * the folder itself through DraftFile, after flush() or after the keeper has ended, since before
 * that a write may still be waiting.
 */
#include "base/FolderTemporaries.h"
#include "base/HeldFolder.h"
#include "report/BugDraft.h"
#include "report/DraftFile.h"
#include "report/DraftKeeper.h"

#include <QCryptographicHash>
#include <QtTest>

#include <atomic>
#include <future>
#include <thread>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using kv::BugDraft;

Q_DECLARE_METATYPE(kv::BugDraft)

namespace {

// The length is given because the data holds a zero byte, at which a plain literal would end. It
// is 8 + 2 + 7 bytes and the literal's own closing zero, 18 in all. Line breaks and "sha256 "
// imitate the draft's own syntax inside a picture.
const QByteArray pngBytes("\x89PNG\r\n\x1a\n\0\nsha256 ", 18);

// Several tests below replace parts of the encoded sample by their exact bytes, such as "ordinal
// 3\n" or "severity 5\nfatal\n". With other values here those replacements would find nothing and
// leave a valid draft.
BugDraft sample()
{
    BugDraft draft;
    draft.listNumber = QStringLiteral("12");
    draft.ordinal = 3;
    draft.severity = kv::Severity::Fatal;
    draft.description = QStringLiteral("Персонаж падает\u2029сквозь пол");
    draft.screenshotPath = QStringLiteral("/home/тестер/shot 1.png");
    draft.pictureChecksum = BugDraft::checksumOf(pngBytes);
    return draft;
}

// The bytes with their checksum line made anew, so that only what the check cannot see is wrong.
QByteArray resealed(QByteArray bytes)
{
    // The checksum line is the last one, so the search runs from the end. The hash covers all that
    // stands before the word "sha256".
    const qsizetype at = bytes.lastIndexOf("sha256 ");
    bytes.truncate(at);
    return bytes + "sha256 " + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n';
}

// Draft names start with a dot and pipes or broken links count as system entries, so without these
// filters a leftover would go unseen.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Both names are derived from the page's name, so every call for this page in the tests has to say
// "index.html".
const QByteArray draftName = kv::DraftFile::nameFor("index.html");
const QByteArray pictureName = kv::DraftFile::pictureNameFor("index.html");

// A report folder held open, as the program holds it, with the draft's path in it.
struct Folder {
    Folder()
    {
        QVERIFY(dir.isValid());
        QCOMPARE(kv::HeldFolder::open(dir.path(), held), 0);
    }
    int fd() const { return held->fd(); }
    // The name is kept as bytes, as the file system takes it; decodeName() turns it into a QString
    // for Qt's file classes.
    QString draftPath() const { return dir.filePath(QFile::decodeName(draftName)); }
    std::optional<BugDraft> draft() const { return kv::DraftFile::read(fd(), "index.html"); }
    // The draft is read first, because its checksum decides which picture belongs to it. Without a
    // readable draft there is no picture here, even if the file exists.
    std::optional<QByteArray> picture() const
    {
        const std::optional<BugDraft> now = draft();
        return now ? kv::DraftFile::readPicture(fd(), "index.html", now->pictureChecksum) : std::nullopt;
    }

    // `held` is declared after `dir`, so it is released before the folder is deleted.
    QTemporaryDir dir;
    std::shared_ptr<const kv::HeldFolder> held;
};

// No picture is named: the keeper adds the checksum itself once it has the picture on disk.
// Comparing a draft read back with typed() therefore also says that it names no picture.
BugDraft typed(const QString &description)
{
    BugDraft draft = sample();
    draft.pictureChecksum.clear();
    draft.description = description;
    return draft;
}

// Longer than any test runs, so a write seen with this interval is not due to the time having
// passed.
constexpr auto never = std::chrono::hours(1);

} // namespace

class TestBugDraft : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<BugDraft>("draft");
        QTest::newRow("blank bug") << BugDraft();
        QTest::newRow("sample") << sample();
        BugDraft text = sample();
        // Line breaks of several kinds, markup and, in the next line, half a surrogate pair on its
        // own. UTF-8 could not carry that half, so the text has to be stored as UTF-16 units.
        text.description = QStringLiteral("a\r\nb\nc\u2028d\u00a0e\tf &lt;</table>\u2029\u2029")
                           + QString(QChar(0xD83D)) + QStringLiteral("😀 Степень бага:");
        // A list number that looks like the start of the checksum line: the length written before
        // a field decides where it ends, not its content.
        text.listNumber = QStringLiteral("12\nsha256 ");
        QTest::newRow("any text") << text;
        BugDraft last = sample();
        last.pictureChecksum.clear();
        // 1,048,576 characters of two bytes each, about 2 MiB, must still fit the size limit of a
        // draft. INT_MAX is the largest ordinal; one more is refused further down.
        last.description = QString(1 << 20, u'\n');
        last.ordinal = INT_MAX;
        QTest::newRow("long text, last ordinal, no picture") << last;
        BugDraft clip = sample();
        clip.clipChecksum = BugDraft::checksumOf("clip");
        QTest::newRow("saved clip") << clip;
        BugDraft blurred = clip;
        // Each line is one region of four whole numbers from 0 to 1000000, and both ends of that
        // range occur here.
        blurred.clipBlur = "0 250000 1000000 125000\n400000 0 1 999999\n";
        QTest::newRow("saved clip to be blurred") << blurred;
    }
    void roundTrip()
    {
        QFETCH(BugDraft, draft);
        const std::optional<BugDraft> back = BugDraft::decode(draft.encode());
        QVERIFY(back);
        // Compared on its own first, since QCOMPARE prints both texts when they differ; the whole
        // draft follows.
        QCOMPARE(back->description, draft.description);
        QVERIFY(*back == draft);
    }

    // Only a bug with a clip needs the version that knows clips, so a draft without one stays
    // readable by the program before it; a version-3 draft must name a clip.
    void versionFollowsClip()
    {
        BugDraft draft = sample();
        QVERIFY(draft.encode().startsWith("Kvetchpad bug draft 2\n"));
        draft.clipChecksum = BugDraft::checksumOf("clip");
        const QByteArray withClip = draft.encode();
        QVERIFY(withClip.startsWith("Kvetchpad bug draft 3\n"));

        QByteArray relabelled = sample().encode();
        // Cuts off the checksum line: 7 bytes of "sha256 ", 64 hex digits and the line break. It
        // is made anew after the change, so only the version number is at odds with the fields.
        relabelled.chop(7 + 64 + 1);
        relabelled.replace("Kvetchpad bug draft 2\n", "Kvetchpad bug draft 3\n");
        relabelled += "sha256 " + BugDraft::checksumOf(relabelled) + '\n';
        QVERIFY(!BugDraft::decode(relabelled));

        // The opposite case: a clip field under version 2, which does not know it.
        QByteArray oldWithClip = withClip;
        oldWithClip.chop(7 + 64 + 1);
        oldWithClip.replace("Kvetchpad bug draft 3\n", "Kvetchpad bug draft 2\n");
        oldWithClip += "sha256 " + BugDraft::checksumOf(oldWithClip) + '\n';
        QVERIFY(!BugDraft::decode(oldWithClip));

        // The clip's blur needs version 4, and only with a clip: a draft whose bug has no clip
        // keeps no regions.
        draft.clipBlur = "0 0 500000 500000\n";
        QVERIFY(draft.encode().startsWith("Kvetchpad bug draft 4\n"));
        BugDraft noClip = sample();
        // encode() drops regions without a clip, so the draft stays at version 2 and they come
        // back empty.
        noClip.clipBlur = draft.clipBlur;
        QVERIFY(noClip.encode().startsWith("Kvetchpad bug draft 2\n"));
        QCOMPARE(BugDraft::decode(noClip.encode())->clipBlur, QByteArray());
    }

    void badRegionsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("regions");
        // Version 4 stands for a clip with regions, so an empty field is refused as well.
        QTest::newRow("none") << QByteArray();
        QTest::newRow("no line break") << QByteArray("0 0 1 1");
        QTest::newRow("three numbers") << QByteArray("0 0 1\n");
        QTest::newRow("past a million") << QByteArray("0 0 1000001 1\n");
        QTest::newRow("negative") << QByteArray("-1 0 1 1\n");
        // Numbers have one spelling only, so a leading zero is refused although the value would be
        // in range.
        QTest::newRow("a leading zero") << QByteArray("0 0 01 1\n");
        QTest::newRow("two blanks") << QByteArray("0  0 1 1\n");
        QTest::newRow("an empty line") << QByteArray("0 0 1 1\n\n");
    }
    // A version-4 draft whose regions are not four numbers a line is no draft.
    void badRegionsAreRefused()
    {
        QFETCH(QByteArray, regions);
        BugDraft draft = sample();
        draft.clipChecksum = BugDraft::checksumOf("clip");
        draft.clipBlur = "1 2 3 4\n";
        QByteArray bytes = draft.encode();
        bytes.chop(7 + 64 + 1);
        // "1 2 3 4\n" is 8 bytes, and the line break that closes the field follows it and stays.
        // With "0 0 1\n" the field becomes "blur 6\n0 0 1\n" and that closing break: the length is
        // right and only the content is bad.
        bytes.replace("blur 8\n1 2 3 4\n", "blur " + QByteArray::number(regions.size()) + '\n' + regions);
        bytes += "sha256 " + BugDraft::checksumOf(bytes) + '\n';
        QVERIFY(!BugDraft::decode(bytes));
    }

    // Every torn write and every changed byte is refused, never read as another draft.
    void damagedIsRefused()
    {
        const QByteArray whole = sample().encode();
        // Every shorter beginning is tried, from no bytes to all but the last.
        for (qsizetype size = 0; size < whole.size(); ++size)
            QVERIFY2(!BugDraft::decode(whole.first(size)), qPrintable(QString::number(size)));
        for (qsizetype at = 0; at < whole.size(); ++at) {
            QByteArray changed = whole;
            // Flips the lowest bit, the smallest change a byte can have; the heading and the
            // checksum line get their turn too.
            changed[at] = char(changed[at] ^ 0x01);
            QVERIFY2(!BugDraft::decode(changed), qPrintable(QString::number(at)));
        }
        // One byte after the checksum line is too many, even if it is only a line break.
        QVERIFY(!BugDraft::decode(whole + '\n'));
    }

    void foreignIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = sample().encode();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a page") << QByteArray("<!DOCTYPE html>\r\n<html></html>\r\n");
        // These rows carry a correct checksum, since otherwise it alone would refuse them and the
        // field checks would not be tested.
        QTest::newRow("later version") << resealed(QByteArray(whole).replace("draft 2\n", "draft 3\n"));
        // "fatax" is as long as "fatal", so the length still fits and only the key is unknown.
        QTest::newRow("severity no version knows")
            << resealed(QByteArray(whole).replace("severity 5\nfatal\n", "severity 5\nfatax\n"));
        // This is how version 1 wrote it: the number on the field's own line and no text after it.
        QTest::newRow("severity by number in version 2")
            << resealed(QByteArray(whole).replace("severity 5\nfatal\n", "severity 4\n"));
        QTest::newRow("severity missing")
            << resealed(QByteArray(whole).replace("severity 5\nfatal\n", ""));
        QTest::newRow("ordinal zero") << resealed(QByteArray(whole).replace("ordinal 3\n", "ordinal 0\n"));
        // One more than INT_MAX, so the number must not wrap round to a negative one.
        QTest::newRow("ordinal past int")
            << resealed(QByteArray(whole).replace("ordinal 3\n", "ordinal 2147483648\n"));
        QTest::newRow("leading zero") << resealed(QByteArray(whole).replace("ordinal 3\n", "ordinal 03\n"));
        QTest::newRow("signed") << resealed(QByteArray(whole).replace("ordinal 3\n", "ordinal +3\n"));
        QTest::newRow("length past the end")
            << resealed(QByteArray(whole).replace("picture 64\n", "picture 99\n"));
        // With 63 the last digit stands where the closing line break has to be.
        QTest::newRow("length short of the field")
            << resealed(QByteArray(whole).replace("picture 64\n", "picture 63\n"));
        QTest::newRow("checksum in capitals")
            << resealed(QByteArray(whole).replace(sample().pictureChecksum, sample().pictureChecksum.toUpper()));
        // Three bytes are a character and a half. The given lengths, 11 and 10, leave out the
        // closing line break, which stays in the draft. The literals are split after `\0` because
        // "\02" would be read as a single character.
        QTest::newRow("half a UTF-16 unit")
            << resealed(QByteArray(whole).replace(QByteArray("list 4\n1\0" "2\0\n", 11),
                                                  QByteArray("list 3\n1\0" "2\n", 10)));
        // All the fields are there and correct, but severity now stands before the list number;
        // their order is fixed.
        QTest::newRow("fields swapped")
            << resealed(QByteArray(whole).replace("severity 5\nfatal\n", "").replace("list 4\n", "severity 5\nfatal\nlist 4\n"));
        QTest::newRow("field added") << resealed(QByteArray(whole).replace("sha256 ", "note 0\n\nsha256 "));
    }
    void foreignIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!BugDraft::decode(bytes));
    }

    // Every severity goes by its key and comes back as itself.
    void severityByKey_data()
    {
        QTest::addColumn<int>("row");
        // The severity's own value serves as the position in the table below, so each value has to
        // be a valid index.
        for (const kv::SeverityInfo &row : kv::severityTable)
            QTest::newRow(row.key) << int(row.severity);
    }
    void severityByKey()
    {
        QFETCH(int, row);
        BugDraft draft = sample();
        draft.severity = kv::severityTable[std::size_t(row)].severity;
        const QByteArray bytes = draft.encode();
        // The key's length in bytes comes before the key, as in "severity 5\nfatal\n".
        QVERIFY(bytes.contains(QByteArray("\nseverity ") + QByteArray::number(qstrlen(kv::severityTable[std::size_t(row)].key))
                               + '\n' + kv::severityTable[std::size_t(row)].key + '\n'));
        QVERIFY(BugDraft::decode(bytes) == draft);
    }

    // Drafts of version 1 gave the severity list's position of the time; they are read with
    // the severity each position stood for, and a position past that list is refused.
    void version1IsRead_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("0") << 0 << QByteArray("nitpick");
        QTest::newRow("1") << 1 << QByteArray("minor");
        QTest::newRow("2") << 2 << QByteArray("ordinary");
        QTest::newRow("3") << 3 << QByteArray("serious");
        QTest::newRow("4") << 4 << QByteArray("fatal");
        // An empty key marks the position that must be refused.
        QTest::newRow("5") << 5 << QByteArray();
    }
    void version1IsRead()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, key);
        // Both the heading and the form of the severity have to change: position 3 gives "severity
        // 3\n" without a second line. All other fields are the same in both versions.
        const QByteArray version1 = resealed(sample().encode()
                                                 .replace("draft 2\n", "draft 1\n")
                                                 .replace("severity 5\nfatal\n", "severity " + QByteArray::number(index) + '\n'));
        const std::optional<BugDraft> read = BugDraft::decode(version1);
        QCOMPARE(bool(read), !key.isEmpty());
        if (!read)
            return;
        BugDraft expected = sample();
        expected.severity = *kv::severityForKey(key);
        QVERIFY(*read == expected);
    }

    // A draft as the previous version wrote it, kept as that version made it.
    void version1FixtureIsRead()
    {
        // The rows above build version 1 out of today's encoder; this file does not depend on it,
        // so a mistake shared by encoder and decoder would show here.
        QFile file(QStringLiteral(KV_TEST_DATA "/records/unfinished.draft"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<BugDraft> read = BugDraft::decode(file.readAll());
        QVERIFY(read);
        QCOMPARE(read->listNumber, QStringLiteral("7"));
        QCOMPARE(read->ordinal, 11);
        QCOMPARE(read->severity, kv::Severity::Serious);
        QCOMPARE(read->description, QStringLiteral("недописанный\u2029баг"));
        QVERIFY(read->screenshotPath.isEmpty());
        QFile picture(QStringLiteral(KV_TEST_DATA "/records/unfinished.draft.png"));
        QVERIFY(picture.open(QIODevice::ReadOnly));
        QCOMPARE(read->pictureChecksum, BugDraft::checksumOf(picture.readAll()));
    }

    // The program's clean-up of temporaries left by killed programs must never take the draft.
    void nameIsNoTemporary()
    {
        // The names are spelled out because a draft left by one run is looked up by name in the
        // next; another name would lose it.
        QCOMPARE(draftName, QByteArray(".~kvetchpad-draft.index.html"));
        QCOMPARE(pictureName, QByteArray(".~kvetchpad-draft.index.html.png"));
        QVERIFY(!kv::FolderTemporaries::isTemporaryName(draftName));
        QVERIFY(!kv::FolderTemporaries::isTemporaryName(pictureName));
        Folder folder;
        QCOMPARE(kv::DraftFile::write(folder.fd(), draftName, sample().encode()), 0);
        QCOMPARE(kv::DraftFile::write(folder.fd(), pictureName, pngBytes), 0);
        // The real clean-up runs as well, so the test does not rest on isTemporaryName() alone.
        kv::FolderTemporaries::removeStale(folder.fd());
        QCOMPARE(entries(folder.dir.path()).size(), 2);
        QVERIFY(folder.draft() == sample());
        QCOMPARE(folder.picture(), pngBytes);
    }

    void onlyARegularFileIsRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("none") << "none";
        QTest::newRow("link to a draft") << "link";
        QTest::newRow("folder") << "folder";
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("too large") << "large";
    }
    void onlyARegularFileIsRead()
    {
        QFETCH(QString, kind);
        Folder folder;
#ifndef Q_OS_WIN
        const QByteArray path = QFile::encodeName(folder.draftPath());
#endif
        if (kind == "link") {
#ifdef Q_OS_WIN
            QSKIP("Making a symbolic link takes a privilege a tester's Windows account does not have");
#else
            // The link leads to a draft that is whole and lies in the same folder, so it is
            // refused for being a link and nothing else.
            QCOMPARE(kv::DraftFile::write(folder.fd(), "real", sample().encode()), 0);
            const QByteArray elsewhere = QFile::encodeName(folder.dir.filePath(QStringLiteral("real")));
            QCOMPARE(::symlink(elsewhere.constData(), path.constData()), 0);
#endif
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(folder.draftPath()));
        } else if (kind == "pipe") {
#ifdef Q_OS_WIN
            QSKIP("Windows has no named pipe that lives in a folder");
#else
            // Nobody writes to the pipe, so a reader that opened it in the usual way would wait
            // without end.
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
#endif
        } else if (kind == "large") {
            QFile file(folder.draftPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(sample().encode()) > 0);
            // The file starts with a whole draft and is stretched to one byte past the limit.
            QVERIFY(file.resize(BugDraft::maxBytes + 1));
        }
        QVERIFY(!folder.draft());
        // Refusing must not remove what stands there. exists() follows links, so a link is asked
        // about separately.
        if (kind != "none")
            QVERIFY(QFileInfo::exists(folder.draftPath()) || QFileInfo(folder.draftPath()).isSymLink());
    }

    // A hand-over only copies the state; how many of them come before the write does not
    // matter, the last one is what lands, and the draft is never left torn or beside a temporary.
    void latestStateIsWritten()
    {
        Folder folder;
        kv::DraftKeeper keeper(folder.held, "index.html", never);
        QString text;
        for (int i = 0; i < 200; ++i) {
            // The remainder runs through the 32 letters from "а" to "я" again and again, so each
            // state is one letter longer than the last.
            text += QChar(u'а' + i % 32);
            keeper.keep(typed(text));
        }
        keeper.flush();
        QVERIFY(folder.draft() == typed(text));
        // Two leaves room for one write before the one that flush() asks for; 200 states must not
        // make 200 writes.
        QVERIFY(keeper.statistics().writes <= 2);
        QCOMPARE(entries(folder.dir.path()), QStringList{QFile::decodeName(draftName)});
    }

    // Without a flush, the draft follows the screen once the interval has passed.
    void intervalWrites()
    {
        Folder folder;
        // No flush() here: the interval alone has to bring the second state to disk while
        // QTRY_VERIFY keeps looking.
        kv::DraftKeeper keeper(folder.held, "index.html", std::chrono::milliseconds(20));
        keeper.keep(typed(QStringLiteral("первый")));
        keeper.keep(typed(QStringLiteral("второй")));
        QTRY_VERIFY(folder.draft() == typed(QStringLiteral("второй")));
    }

    void endingWritesWhatWaits()
    {
        Folder folder;
        {
            kv::DraftKeeper keeper(folder.held, "index.html", never);
            keeper.keep(typed(QStringLiteral("a")));
            keeper.flush();
            // This state is still waiting when the keeper goes at the end of the block, and an
            // hour would be left on its interval. Its destructor has to write it.
            keeper.keep(typed(QStringLiteral("ab")));
        }
        QVERIFY(folder.draft() == typed(QStringLiteral("ab")));
    }

    // A saved bug's draft goes, and nothing handed over before the save comes back after it.
    void clearRemovesAndCancels()
    {
        Folder folder;
        {
            kv::DraftKeeper keeper(folder.held, "index.html", never);
            keeper.keepPicture([] { return pngBytes; });
            keeper.keep(typed(QStringLiteral("a")));
            keeper.flush();
            QVERIFY(folder.picture());
            // "a" and the picture are on disk and "ab" is still waiting, so clear() has both files
            // to remove and a state to drop.
            keeper.keep(typed(QStringLiteral("ab")));
            keeper.clear();
            keeper.flush();
            QVERIFY(!QFileInfo::exists(folder.draftPath()));
        }
        // Looked at again after the keeper has ended, because its destructor writes whatever still
        // waits.
        QVERIFY(!QFileInfo::exists(folder.draftPath()));
        QVERIFY(entries(folder.dir.path()).isEmpty());
    }

    // The picture is made into PNG and written once, off the caller's thread, before the first
    // draft that names it; it stays until the bug is saved.
    void pictureWrittenOnceOffTheCaller()
    {
        Folder folder;
        kv::DraftKeeper keeper(folder.held, "index.html", never);
        // Atomic, because the function below runs on the keeper's thread while the test reads the
        // values here.
        std::atomic<int> encoded = 0;
        std::atomic<bool> onCaller = false;
        const std::thread::id caller = std::this_thread::get_id();
        keeper.keepPicture([&] {
            ++encoded;
            onCaller = std::this_thread::get_id() == caller;
            return pngBytes;
        });
        keeper.flush();
        // flush() waits for the picture too, and the file is there before any draft names it.
        // folder.picture() could not show that yet, as it needs a draft.
        QCOMPARE(entries(folder.dir.path()), QStringList{QFile::decodeName(pictureName)});
        qint64 draftBytes = 0;
        for (const QString &text : {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc")}) {
            BugDraft named = typed(text);
            // typed() names no picture but the draft on disk will, so the expected size is taken
            // from a copy that carries the checksum.
            named.pictureChecksum = BugDraft::checksumOf(pngBytes);
            draftBytes += named.encode().size();
            keeper.keep(typed(text));
            keeper.flush();
            QVERIFY(folder.draft());
            QCOMPARE(folder.draft()->description, text);
            QCOMPARE(folder.picture(), pngBytes);
        }
        QCOMPARE(encoded.load(), 1);
        QVERIFY(!onCaller);
        // The 18 bytes of the picture once and the three drafts: a second write of the picture
        // would make the sum too large.
        QCOMPARE(keeper.statistics().bytesWritten, pngBytes.size() + draftBytes);
        // An empty function takes the picture back. No new state is handed over, yet the draft on
        // disk is written again without the checksum.
        keeper.keepPicture({});
        keeper.flush();
        QVERIFY(folder.draft() == typed(QStringLiteral("abc")));
        // The picture file goes only with the bug's draft, once the bug is saved.
        QCOMPARE(entries(folder.dir.path()).size(), 2);
        keeper.clear();
        keeper.flush();
        QVERIFY(entries(folder.dir.path()).isEmpty());
    }

    // While a large picture is still being encoded the text goes on reaching the draft, which
    // names the picture once it is on disk.
    void textIsWrittenWhilePictureEncodes()
    {
        Folder folder;
        kv::DraftKeeper keeper(folder.held, "index.html", std::chrono::milliseconds(20));
        // Holds the encoder until the test lets it go. The shared future can be copied, so the
        // function keeps its own copy.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        keeper.keepPicture([released] {
            released.wait();
            return pngBytes;
        });
        keeper.keep(typed(QStringLiteral("первый")));
        QTRY_VERIFY_WITH_TIMEOUT(folder.draft() == typed(QStringLiteral("первый")), 1500);
        keeper.keep(typed(QStringLiteral("второй")));
        QTRY_VERIFY_WITH_TIMEOUT(folder.draft() == typed(QStringLiteral("второй")), 1500);
        // Empty as long as the picture is not on disk, so nobody is given a name without a file
        // behind it.
        QVERIFY(keeper.stagedPicture().isEmpty());
        // This has to come before flush(), which waits for the picture; the other way round the
        // test would hang.
        release.set_value();
        keeper.flush();
        QVERIFY(folder.draft());
        QCOMPARE(folder.draft()->description, QStringLiteral("второй"));
        QCOMPARE(folder.picture(), pngBytes);
        QCOMPARE(keeper.stagedPicture(), pictureName);
    }

    // A picture replaced while it is still being encoded is never written: the later one is.
    void replacedPictureIsNotWritten()
    {
        Folder folder;
        kv::DraftKeeper keeper(folder.held, "index.html", never);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> started = false;
        keeper.keepPicture([&started, released] {
            started = true;
            released.wait();
            return QByteArray("old");
        });
        keeper.keep(typed(QStringLiteral("a")));
        // Waits until the first encoder is really running, so the replacement meets work under way
        // and not just a waiting request.
        QTRY_VERIFY(started.load());
        keeper.keepPicture([] { return pngBytes; });
        release.set_value();
        keeper.flush();
        // The draft has to name the new picture as well, since picture() checks the file against
        // the draft's checksum.
        QCOMPARE(folder.picture(), pngBytes);
    }

    // A draft put back on screen keeps the picture file it came with: it is named at once,
    // not encoded or written again.
    void writtenPictureIsAdopted()
    {
        Folder folder;
        QCOMPARE(kv::DraftFile::write(folder.fd(), pictureName, pngBytes), 0);
        kv::DraftKeeper keeper(folder.held, "index.html", never);
        std::atomic<int> encoded = 0;
        // The checksum is handed over with the function, so the keeper can name the file without
        // making the PNG. The single write counted below is the draft's.
        keeper.keepWrittenPicture([&] {
            ++encoded;
            return pngBytes;
        }, BugDraft::checksumOf(pngBytes));
        keeper.keep(typed(QStringLiteral("a")));
        keeper.flush();
        QCOMPARE(folder.picture(), pngBytes);
        QCOMPARE(keeper.stagedPicture(), pictureName);
        QCOMPARE(encoded.load(), 0);
        QCOMPARE(keeper.statistics().writes, 1);
    }
    // A picture file that is not the one the draft names is no picture of the draft's.
    void foreignPictureIsRefused()
    {
        Folder folder;
        QCOMPARE(kv::DraftFile::write(folder.fd(), draftName, sample().encode()), 0);
        // One byte more than the picture the draft names, under the right file name: the checksum
        // decides, not the name.
        QCOMPARE(kv::DraftFile::write(folder.fd(), pictureName, pngBytes + 'x'), 0);
        QVERIFY(folder.draft());
        QVERIFY(!folder.picture());
        QVERIFY(!kv::DraftFile::readPicture(folder.fd(), "index.html", QByteArray()));
    }

    void failingPictureIsLeftOut()
    {
        Folder folder;
        kv::DraftKeeper keeper(folder.held, "index.html", never);
        // The exception is thrown on the keeper's thread, where leaving it uncaught would end the
        // program. The draft is written all the same and names no picture.
        keeper.keepPicture([]() -> QByteArray { throw std::runtime_error("no PNG"); });
        keeper.keep(typed(QStringLiteral("a")));
        keeper.flush();
        QVERIFY(folder.draft() == typed(QStringLiteral("a")));
    }

    // The tester is never told, and nothing but the draft's own name is touched.
    void failuresAreQuiet()
    {
        Folder folder;
        const QString blocked = folder.draftPath();
        // A folder takes the draft's name, and the one inside keeps it from being empty, so
        // neither replacing nor removing it can succeed.
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inside")));
        kv::DraftKeeper keeper(folder.held, "index.html", never);
        keeper.keep(typed(QStringLiteral("a")));
        keeper.flush();
        keeper.clear();
        keeper.flush();
        // Only writes that succeeded are counted, so the failed attempt leaves this at zero; the
        // last check shows that it left no temporary either.
        QCOMPARE(keeper.statistics().writes, 0);
        QVERIFY(QFileInfo(blocked + QStringLiteral("/inside")).isDir());
        QCOMPARE(entries(folder.dir.path()), QStringList{QFile::decodeName(draftName)});
    }
};

QTEST_GUILESS_MAIN(TestBugDraft)
#include "tst_bugdraft.moc"
