// Every file the program keeps on disk, as the released program wrote it (tests/data/formats/,
// and the first versions under tests/data/records/), read with today's readers. A reader that
// stops reading what testers already have on their disks fails here, whatever its own tests say.
#include "base/Files.h"
#include "base/HeldFolder.h"
#include "report/BugDraft.h"
#include "report/ListJournal.h"
#include "tracker/Outbox.h"
#include "tracker/OutboxSeal.h"
#include "tracker/TrackerSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Picks the reader for a data row: readAs() turns each value into a call to the matching function,
// so a new format needs a value here, a case there and a row with a fixture.
enum class Format { ListRecord, Draft, OutboxBug, OutboxLists, TrackerSettings };

// The path is joined to KV_TEST_DATA by literal concatenation, so the macro has to expand to a
// string literal.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(KV_TEST_DATA "/") + name);
    // A file that can't be opened and an empty one both come back as empty bytes.
    // releasedFileIsRead() treats that as a failure for the file under test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates no folders: the parent of the path has to exist. The QFile is closed on return, so a
// reader that opens the path next finds the bytes there.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// All four texts go into one arg() call, which fills the markers in a single pass. A game called
// "100%", or one with "%1" in its name, is therefore printed as it is.
QString shown(const kv::ReportHeader &h)
{
    return QStringLiteral("number=%1 game=%2 tester=%3 date=%4").arg(h.number, h.game, h.tester, h.date);
}

// The severities that have bugs, by key: a severity added since the file was written reads as
// none, and the description stays the same.
QString shown(const kv::ReportCounters &c)
{
    QString out = QStringLiteral("total=%1").arg(c.bugtotal);
    for (const kv::SeverityInfo &row : kv::severityTable) {
        // A zero is left out, so a count missing from the record and a count written as 0 give the
        // same text once the reader accepts them.
        if (c.of(row.severity) != 0)
            out += QStringLiteral(" %1=%2").arg(QLatin1String(row.key)).arg(c.of(row.severity));
    }
    return out;
}

// The list record names the page by its identity on disk, which a copy cannot keep: the
// fixture's "@PAGE@" becomes that of the page written beside it, and the checksum is made anew.
QString readListRecord(const QByteArray &record, const QByteArray &page)
{
    // Declared before the held folder, so it is destroyed after it: the folder is let go before
    // the directory is removed.
    QTemporaryDir dir;
    const QString pagePath = dir.filePath(QStringLiteral("index.html"));
    if (!writeFile(pagePath, page))
        return QStringLiteral("page not written");
    std::shared_ptr<const kv::HeldFolder> folder;
    if (kv::HeldFolder::open(dir.path(), folder) != 0)
        return QStringLiteral("folder not held");
    kv::FileIdentity st;
    // Taken once the page is written and closed, because its size and modification time are part
    // of the identity. Touching the page after this would make the record name another state of
    // it.
    if (kv::Files::identityAt(folder->fd(), "index.html", st) != 0)
        return QStringLiteral("page not there");
    // Device, inode, size, seconds and nanoseconds, with one space between them. The order and
    // spacing are part of the record format, and the reader compares them with the page on disk.
    const QByteArray identity = QByteArray::number(st.device) + ' ' + QByteArray::number(st.inode) + ' '
                                + QByteArray::number(st.size) + ' ' + QByteArray::number(st.modifiedSeconds) + ' '
                                + QByteArray::number(st.modifiedNanoseconds);
    // Works on a copy, since replace() changes the array in place. It swaps every "@PAGE@" in the
    // record, not just the first.
    QByteArray body = QByteArray(record).replace("@PAGE@", identity);
    // Cuts off the old check line and keeps the newline before it: "a\ncheck x\n" has the match at
    // 1, is truncated to 2 bytes and leaves "a\n". With no such line the index is -1 and the whole
    // body goes.
    body.truncate(body.lastIndexOf("\ncheck ") + 1);
    // The hash is computed before the append, so it covers everything up to the check line and not
    // the line itself.
    body += "check " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n';
    if (!writeFile(dir.filePath(QString::fromLatin1(kv::ListJournal::fileName("index.html"))), body))
        return QStringLiteral("record not written");
    const std::optional<kv::UnfinishedList> list = kv::ListJournal::read(*folder, "index.html");
    // The reader's refusal is turned into text so that a row can expect it, as several rows of
    // missingCountIsZeroOnlyWhenProven do.
    if (!list)
        return QStringLiteral("not offered");
    return shown(list->fields) + QStringLiteral(" ordinal=%1 ").arg(list->state.ordinal) + shown(list->state.counters);
}

QString readDraft(const QByteArray &bytes)
{
    const std::optional<kv::BugDraft> d = kv::BugDraft::decode(bytes);
    if (!d)
        return QStringLiteral("not read");
    // The list number and ordinal go in first and the free texts last, in one call, so a percent
    // sign in a description or path is not taken for a marker.
    QString read = QStringLiteral("list=%1 ordinal=%2 severity=%3 description=%4 path=%5 picture=%6 clip=%7")
                       .arg(d->listNumber)
                       .arg(d->ordinal)
                       .arg(QLatin1String(kv::severityInfo(d->severity).key), d->description, d->screenshotPath,
                            QString::fromLatin1(d->pictureChecksum), QString::fromLatin1(d->clipChecksum));
    // Printed only when present, so rows for drafts without a blur don't mention it. Newlines
    // become semicolons, which keeps the text on one line: two stored lines end up as
    // "…203704;…37037 197917 83334;".
    if (!d->clipBlur.isEmpty())
        read += QStringLiteral(" blur=") + QString::fromLatin1(d->clipBlur).replace(u'\n', u';');
    return read;
}

// There is no default label, so a compiler that checks switches over enums can point out a state
// without a name. A value outside the enum gives an empty string, which matches no row.
QString stateName(kv::OutboxEntry::State state)
{
    switch (state) {
    case kv::OutboxEntry::State::Staged:
        return QStringLiteral("staged");
    case kv::OutboxEntry::State::Waiting:
        return QStringLiteral("waiting");
    case kv::OutboxEntry::State::Sent:
        return QStringLiteral("sent");
    case kv::OutboxEntry::State::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The seal is this user's, never in a file; the fixture is the body the seal goes under.
QByteArray sealed(const QByteArray &body)
{
    // The seal is made over the body alone, then added as its last line. The body must already end
    // in a newline, or the seal would run on from its last field.
    return body + "seal " + kv::OutboxSeal::of(body) + '\n';
}

QString readOutboxBug(const QByteArray &body)
{
    QString why;
    // On refusal the reason lands in why and becomes part of the result, so a failed comparison
    // shows what the decoder objected to.
    const std::optional<kv::OutboxEntry> e = kv::Outbox::decode(sealed(body), &why);
    if (!e)
        return QStringLiteral("not read: ") + why;
    const kv::TrackedBug &b = e->bug;
    QString out = QStringLiteral("id=%1 %2 severity=%3 description=%4")
                      .arg(b.id(), shown(b.list), QLatin1String(kv::severityInfo(b.severity).key), b.description);
    for (const kv::TrackedFile &f : b.attachments)
        out += QStringLiteral(" attachment=%1,%2,%3").arg(f.name).arg(f.size).arg(QString::fromLatin1(f.checksum));
    // The next try is printed as milliseconds since the epoch, which makes the expected text
    // independent of the time zone of the machine running the test.
    out += QStringLiteral(" sequence=%1 state=%2 posted=%3 attempts=%4 next=%5 reason=%6 issue=%7")
               .arg(e->sequence)
               .arg(stateName(e->state))
               .arg(int(e->posted))
               .arg(e->attempts)
               .arg(e->nextTry.toMSecsSinceEpoch())
               .arg(e->reason, e->issue.toString());
    for (const QString &note : e->notes)
        out += QStringLiteral(" note=") + note;
    return out;
}

// The ids of the lists the fixture holds, looked up by their pages and headers.
QString readOutboxLists(const QByteArray &body)
{
    QTemporaryDir dir;
    // Constructed before the lists file is written: writeFile() makes no folders, and the file
    // goes into the outbox's own folder.
    kv::Outbox outbox(dir.path());
    if (!writeFile(dir.filePath(kv::Outbox::folderName() + QStringLiteral("/lists")), sealed(body)))
        return QStringLiteral("not written");
    const kv::ReportHeader first{QStringLiteral("21"), QStringLiteral("Игра «Мост» 100%"), QStringLiteral("Тестер Т."),
                                 QStringLiteral("01.02")};
    const kv::ReportHeader second{QStringLiteral("12"), QStringLiteral("Игра"), QStringLiteral("Тестер"),
                                  QStringLiteral("сегодня")};
    // The third lookup pairs the first list's page with the second list's header. It has to find
    // nothing, which shows that a page name alone does not identify a list.
    return QStringLiteral("index.html=%1 index-12.html=%2 other=%3")
        .arg(outbox.knownListId(QStringLiteral("index.html"), first).value_or(QStringLiteral("none")),
             outbox.knownListId(QStringLiteral("index-12.html"), second).value_or(QStringLiteral("none")),
             outbox.knownListId(QStringLiteral("index.html"), second).value_or(QStringLiteral("none")));
}

QString readTrackerSettings(const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kvetchpad.conf"));
    if (!writeFile(path, bytes))
        return QStringLiteral("not written");
    // Opened after the file is written, and declared after the directory, so the settings object
    // is gone before its file is removed.
    QSettings settings(path, QSettings::IniFormat);
    const std::optional<kv::TrackerProfile> p = kv::TrackerSettings::load(settings);
    if (!p)
        return QStringLiteral("not read");
    QString out = QStringLiteral("kind=%1 address=%2 send=%3")
                      .arg(kv::trackerKindKey(p->kind), p->address())
                      .arg(int(p->sendNewLists));
    for (const kv::SeverityInfo &row : kv::severityTable) {
        // A severity without a priority is left out, which is why the expected text has no minor
        // or ordinary.
        if (!p->priorityFor(row.severity).isEmpty())
            out += QStringLiteral(" %1=%2").arg(QLatin1String(row.key), p->priorityFor(row.severity));
    }
    return out;
}

// The page matters to the list record alone; the other formats ignore it.
QString readAs(Format format, const QByteArray &bytes, const QByteArray &page)
{
    switch (format) {
    case Format::ListRecord:
        return readListRecord(bytes, page);
    case Format::Draft:
        return readDraft(bytes);
    case Format::OutboxBug:
        return readOutboxBug(bytes);
    case Format::OutboxLists:
        return readOutboxLists(bytes);
    case Format::TrackerSettings:
        return readTrackerSettings(bytes);
    }
    return {};
}

// The header shared by the version 2 list record and the outbox bug. Its percent sign and
// quotation marks also test that such characters survive being stored and read.
const QString listFields = QStringLiteral("number=21 game=Игра «Мост» 100% tester=Тестер Т. date=01.02");

} // namespace

// Lets Format be a test data column for addColumn() and QFETCH. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Format)

class TestFormats : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;

private Q_SLOTS:
    // Qt Test runs this once, before the first test function, so the variable is set before any
    // reader looks up the configuration folder.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Lookups that follow this variable go to a temporary folder that lives as long as the
        // test object, so the user's own configuration there is left alone.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    // The last column is the reader's whole result as text, so a field lost, changed or newly
    // filled in fails the row.
    void releasedFileIsRead_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("page"); // the list record's page
        QTest::addColumn<QString>("decoded");

        // The counts add up to the total, 1+2+3+1+3 = 10, and the ordinal is that of the next bug,
        // 11.
        QTest::newRow("list record 1") << Format::ListRecord << "records/unfinished.list-record" << "records/unfinished.html"
                                       << "number=7 game=Игра 100% tester=Тестер date=16.12 ordinal=11 total=10 "
                                          "nitpick=1 minor=2 ordinary=3 serious=1 fatal=3";
        QTest::newRow("list record 2") << Format::ListRecord << "formats/list-v2.list-record" << "formats/list-v2.html"
                                       << listFields + " ordinal=16 total=15 nitpick=1 minor=2 ordinary=3 serious=4 fatal=5";
        // The line break inside the description is a paragraph separator, U+2029, and has to come
        // back as one.
        QTest::newRow("draft 1") << Format::Draft << "records/unfinished.draft" << QString()
                                 << "list=7 ordinal=11 severity=serious description=недописанный\u2029баг path= "
                                    "picture=dc28b24707d34375364e096e309086d3effa282830559aa5ecd96a3f05b395cb clip=";
        QTest::newRow("draft 2, a screenshot file")
            << Format::Draft << "formats/draft-v2.draft" << QString()
            << "list=21 ordinal=16 severity=minor description=Первая строка\u2029вторая <b>жирная</b> 😀 "
               "path=/home/tester/Скриншоты/мост 1.png picture= clip=";
        QTest::newRow("draft 3, a pasted picture and a clip")
            << Format::Draft << "formats/draft-v3.draft" << QString()
            << "list=21 ordinal=17 severity=fatal description=Падает при загрузке path= "
               "picture=13e36e28f099f854233d215cdf527df1a093998348a6a45ae5290fe412d676f7 "
               "clip=51524b02ba6abf47fc821bf02bc167535af8bc4d04c12194a2bd4999e38115b7";
        QTest::newRow("draft 4, a clip to be blurred")
            << Format::Draft << "formats/draft-v4.draft" << QString()
            << "list=21 ordinal=18 severity=serious description=В чате видна почта path= "
               "picture=13e36e28f099f854233d215cdf527df1a093998348a6a45ae5290fe412d676f7 "
               "clip=51524b02ba6abf47fc821bf02bc167535af8bc4d04c12194a2bd4999e38115b7 "
               "blur=62500 694444 468750 203704;781250 37037 197917 83334;";
        // The description holds a newline, an equals sign, a backslash and a final carriage
        // return, which a format of "key=value" lines can't store as they are. They must come back
        // unchanged.
        QTest::newRow("outbox bug 1") << Format::OutboxBug << "formats/outbox-bug.body" << QString()
                                      << "id=k7q2m9x4w1-3 " + listFields
                                             + " severity=serious description=Строка 1\nстрока 2 = \\ конец\r"
                                               " attachment=21-3.png,1234,8f8cbb7dcf46e0bc7d53265749a6c17d116093a6ba95e442764060c76fd4a86c"
                                               " attachment=21-3 marked.png,99,d9b2fe68b6c253e250b14667fe79d988b4d2ac568f7fd62357330b906c30a49d"
                                               " sequence=7 state=sent posted=1 attempts=2 next=1706800000123"
                                               " reason=сервер не ответил issue=https://redmine.example.org/issues/42"
                                               " note=файл «21-3.mp4» заменён после сохранения";
        QTest::newRow("outbox lists 1") << Format::OutboxLists << "formats/outbox-lists.body" << QString()
                                        << "index.html=bd97d8f4f963 index-12.html=70772006f0c2 other=none";
        QTest::newRow("tracker settings") << Format::TrackerSettings << "formats/tracker-settings.conf" << QString()
                                          << "kind=gitlab address=https://gitlab.example.org/studio/qa/game send=1 "
                                             "nitpick=косметика serious=priority::high fatal=priority::critical";
    }

    void releasedFileIsRead()
    {
        QFETCH(Format, format);
        QFETCH(QString, file);
        QFETCH(QString, page);
        QFETCH(QString, decoded);
        const QByteArray bytes = fixture(file);
        // Checked first and with the file's name, so a missing fixture is not mistaken for a
        // reader that refuses it.
        QVERIFY2(!bytes.isEmpty(), qPrintable(file));
        QCOMPARE(readAs(format, bytes, page.isEmpty() ? QByteArray() : fixture(page)), decoded);
    }

    // A severity added after a list was recorded has no count in its record: the count is 0
    // when the counts there add up to the total, and the list is not offered when they do not.
    void missingCountIsZeroOnlyWhenProven_data()
    {
        QTest::addColumn<QByteArray>("entry"); // the last entry's counts, in place of the fixture's
        QTest::addColumn<QString>("decoded");
        // The entries are wrapped in QByteArray because a bare literal streamed into a row becomes
        // a QString, which would not match the column's type.
        QTest::newRow("as written") << QByteArray("ordinal=16 total=15 nitpick=1 minor=2 ordinary=3 serious=4 fatal=5")
                                    << listFields + " ordinal=16 total=15 nitpick=1 minor=2 ordinary=3 serious=4 fatal=5";
        // Nitpick is absent and 2+3+4+5 = 14 equals the total, so it can only have been 0.
        QTest::newRow("one missing, the rest add up")
            << QByteArray("ordinal=15 total=14 minor=2 ordinary=3 serious=4 fatal=5")
            << listFields + " ordinal=15 total=14 minor=2 ordinary=3 serious=4 fatal=5";
        QTest::newRow("two missing, the rest add up") << QByteArray("ordinal=13 total=12 ordinary=3 serious=4 fatal=5")
                                                      << listFields + " ordinal=13 total=12 ordinary=3 serious=4 fatal=5";
        QTest::newRow("every count missing, no bug saved") << QByteArray("ordinal=1 total=0")
                                                           << listFields + " ordinal=1 total=0";
        // The counts present give 14 against a total of 15: one bug is unaccounted for, so the
        // missing count can't be taken as 0.
        QTest::newRow("one missing, the rest short") << QByteArray("ordinal=16 total=15 minor=2 ordinary=3 serious=4 fatal=5")
                                                     << "not offered";
        // The counts present give 14, already more than the total of 13, and no missing count
        // could make up for that.
        QTest::newRow("one missing, the rest past the total")
            << QByteArray("ordinal=14 total=13 minor=2 ordinary=3 serious=4 fatal=5") << "not offered";
        QTest::newRow("every count missing, bugs saved") << QByteArray("ordinal=16 total=15") << "not offered";
        // Nothing is missing here, yet 0+2+3+4+5 = 14 is not 15: the sum is checked even when
        // every count is there.
        QTest::newRow("none missing, not adding up")
            << QByteArray("ordinal=16 total=15 nitpick=0 minor=2 ordinary=3 serious=4 fatal=5") << "not offered";
        QTest::newRow("the total missing") << QByteArray("ordinal=16 nitpick=1 minor=2 ordinary=3 serious=4 fatal=5")
                                           << "not offered";
    }

    void missingCountIsZeroOnlyWhenProven()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, decoded);
        QByteArray record = fixture(QStringLiteral("formats/list-v2.list-record"));
        const QByteArray written = "ordinal=16 total=15 nitpick=1 minor=2 ordinary=3 serious=4 fatal=5";
        // replace() does nothing when the text isn't found, and the rows would then test the
        // unchanged record. The newline in the search shows that no further count follows on the
        // line.
        QVERIFY(record.contains("page @PAGE@ " + written + '\n'));
        // Done before readListRecord() makes the checksum anew, so a refused row is refused for
        // its counts and not for a stale checksum.
        record.replace("page @PAGE@ " + written, "page @PAGE@ " + entry);
        QCOMPARE(readListRecord(record, fixture(QStringLiteral("formats/list-v2.html"))), decoded);
    }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
