/*
 * Keeps each bug bound for the tracker as one sealed text file in a folder inside the report
 * folder, so that it outlives the program. encode() writes an entry as key=value lines closed by a
 * seal, and decode() accepts nothing whose seal does not match. add() and write() store entries,
 * read() and entry() bring them back from disk, and one more file ties lists to their ids.
 * replace(), readFile() and knownLists() take no lock of their own; their callers hold m_mutex. A
 * failed write throws Failure, while an unreadable record is skipped.
 */
#include "tracker/Outbox.h"

#include "base/AtomicFile.h"
#include "base/Failure.h"
#include "base/Files.h"
#include "base/FolderFile.h"
#include "base/FolderTemporaries.h"
#include "base/NativeName.h"
#include "tracker/AttachmentSet.h"
#include "tracker/OutboxSeal.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

namespace kv {

namespace {

// The first line of a file, compared whole. Changing it makes the records already on disk
// unreadable to decode(), so read() would list those bugs as skipped.
const QByteArray magic = QByteArrayLiteral("kvetchpad-outbox 1");
const QByteArray listsMagic = QByteArrayLiteral("kvetchpad-outbox-lists 1");
const QByteArray listsName = QByteArrayLiteral("lists");
const QByteArray sealKey = QByteArrayLiteral("seal ");
const QByteArray bugSuffix = QByteArrayLiteral(".bug");

// Puts any text on one line: a line break becomes the two characters \n, and a backslash is
// doubled so that unescaped() can tell them apart. Because no raw line break is left in a value, a
// description line that starts with "seal " cannot pass for the real seal line.
QByteArray escaped(const QString &text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::optional<QString> unescaped(QByteArrayView bytes)
{
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\\') {
            out += bytes[i];
            continue;
        }
        if (++i == bytes.size())
            return std::nullopt;
        if (bytes[i] == '\\')
            out += '\\';
        else if (bytes[i] == 'n')
            out += '\n';
        else if (bytes[i] == 'r')
            out += '\r';
        else
            return std::nullopt;
    }
    return QString::fromUtf8(out);
}

// The seal covers every byte before its own line, the version line included. The body must end in
// a line break, since unsealed() looks for the seal at the start of a line.
QByteArray sealed(QByteArray body)
{
    body += sealKey + OutboxSeal::of(body) + '\n';
    return body;
}

// The lines between the version line and the seal; none when the file is not whole.
std::optional<QList<QByteArray>> unsealed(const QByteArray &bytes, const QByteArray &version, QString *why)
{
    const auto fail = [why](const QString &reason) -> std::optional<QList<QByteArray>> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!bytes.startsWith(version + '\n'))
        return fail(bytes.startsWith("kvetchpad-outbox") ? QStringLiteral("запись другой версии программы")
                                                          : QStringLiteral("не запись программы"));
    const qsizetype check = bytes.lastIndexOf('\n' + sealKey);
    if (check < 0 || !bytes.endsWith('\n')
        || bytes.mid(check + 1 + sealKey.size()).chopped(1) != OutboxSeal::of(QByteArrayView(bytes).first(check + 1)))
        return fail(QStringLiteral("запись повреждена или сделана не этой программой (печать не сходится)"));
    // The slice keeps the line break before the seal, so split() ends with one empty piece, which
    // removeLast() drops: "a=1\nb=2\n" gives a=1, b=2 and an empty piece. With no lines at all the
    // empty piece is the only one, and the list comes out empty.
    QList<QByteArray> lines = bytes.mid(version.size() + 1, check - version.size()).split('\n');
    lines.removeLast();
    return lines;
}

QString stateKey(OutboxEntry::State state)
{
    switch (state) {
    case OutboxEntry::State::Staged:
        return QStringLiteral("staged");
    case OutboxEntry::State::Waiting:
        return QStringLiteral("waiting");
    case OutboxEntry::State::Sent:
        return QStringLiteral("sent");
    case OutboxEntry::State::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

// Twelve hex digits, padded with zeros on the left: 0xab gives 0000000000ab. The id holds no
// blank, which the lists file needs, as a blank ends the id there.
QString newListId()
{
    // 48 random bits: lists of all testers of a studio never meet.
    return QString::number(QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 16)
        .rightJustified(12, u'0');
}

} // namespace

QString Outbox::folderName()
{
    return QStringLiteral(".~kvetchpad-outbox");
}

// The name follows from the id alone, so a bug has one record at most: add() and write() replace
// it, and read() skips a file whose name and content disagree.
QByteArray Outbox::fileNameFor(const QString &bugId)
{
    return bugId.toUtf8() + bugSuffix;
}

// Opens the report folder first and reaches the outbox through its descriptor, which add() also
// uses to describe attachments. Throws Failure if one of the folders cannot be opened or made; an
// outbox left by an earlier run is simply used again.
Outbox::Outbox(const QString &reportFolder)
    : m_path(QDir(reportFolder).absoluteFilePath(folderName()))
{
    if (const int err = m_reportFolder.open(NativeName::encode(reportFolder).constData(), OpenMode::Folder))
        throw Failure(QStringLiteral("Не удалось открыть папку «%1» для отправки в трекер. %2")
                          .arg(reportFolder, systemErrorText(err)));
    const QByteArray native = NativeName::encode(folderName());
    if (const int err = Files::makeFolder(m_reportFolder.get(), native.constData()); err && err != EEXIST)
        throw Failure(QStringLiteral("Не удалось создать папку «%1» для отправки в трекер. %2")
                          .arg(m_path, systemErrorText(err)));
    if (const int err = m_folder.openAt(m_reportFolder.get(), native.constData(), OpenMode::Folder))
        throw Failure(QStringLiteral("Не удалось открыть папку «%1» для отправки в трекер. %2")
                          .arg(m_path, systemErrorText(err)));
    FolderTemporaries::removeStale(m_folder.get());
    // Starts from the highest number on disk, so that new bugs line up behind the old ones even if
    // the clock has been set back.
    for (const OutboxEntry &e : read().entries)
        m_lastSequence = std::max(m_lastSequence, e.sequence);
}

// The fields under an `if` are written only when set, and decode() then leaves their defaults. The
// list, ordinal, state and sequence must be there, or decode() refuses the record.
QByteArray Outbox::encode(const OutboxEntry &entry)
{
    const TrackedBug &b = entry.bug;
    QByteArray body = magic + '\n';
    const auto field = [&body](const char *key, const QString &value) {
        body += key;
        body += '=';
        body += escaped(value);
        body += '\n';
    };
    field("list", b.listId);
    field("ordinal", QString::number(b.ordinal));
    field("number", b.list.number);
    field("game", b.list.game);
    field("tester", b.list.tester);
    field("date", b.list.date);
    field("severity", QString::fromLatin1(severityInfo(b.severity).key));
    // "<size> <checksum> <name>": the name last, as whatever it holds.
    for (const TrackedFile &a : b.attachments)
        field("attachment", QStringLiteral("%1 %2 %3").arg(a.size).arg(QString::fromLatin1(a.checksum), a.name));
    field("description", b.description);
    field("sequence", QString::number(entry.sequence));
    field("state", stateKey(entry.state));
    field("posted", entry.posted ? QStringLiteral("1") : QStringLiteral("0"));
    field("attempts", QString::number(entry.attempts));
    if (entry.nextTry.isValid())
        field("next", QString::number(entry.nextTry.toMSecsSinceEpoch()));
    if (!entry.reason.isEmpty())
        field("reason", entry.reason);
    if (!entry.issue.isEmpty())
        field("issue", entry.issue.toString(QUrl::FullyEncoded));
    for (const QString &note : entry.notes)
        field("note", note);
    return sealed(body);
}

// Refuses the whole record at the first line or value it cannot read, with the reason in `why` if
// that is given, so a half-read bug is never returned.
std::optional<OutboxEntry> Outbox::decode(const QByteArray &bytes, QString *why)
{
    const std::optional<QList<QByteArray>> lines = unsealed(bytes, magic, why);
    if (!lines)
        return std::nullopt;
    const auto fail = [why](const QString &reason) -> std::optional<OutboxEntry> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    OutboxEntry e;
    bool haveList = false, haveOrdinal = false, haveState = false, haveSequence = false;
    for (const QByteArray &line : *lines) {
        const qsizetype eq = line.indexOf('=');
        // The split is at the first '=', so a value may contain more of them; a line without one,
        // or with an empty key, is refused.
        const std::optional<QString> value = eq > 0 ? unescaped(QByteArrayView(line).sliced(eq + 1)) : std::nullopt;
        if (!value)
            return fail(QStringLiteral("непонятная строка в записи"));
        const QByteArray key = line.left(eq);
        bool ok = true;
        if (key == "list") {
            e.bug.listId = *value;
            haveList = !value->isEmpty();
        } else if (key == "ordinal") {
            e.bug.ordinal = value->toInt(&ok);
            haveOrdinal = ok;
        } else if (key == "number") {
            e.bug.list.number = *value;
        } else if (key == "game") {
            e.bug.list.game = *value;
        } else if (key == "tester") {
            e.bug.list.tester = *value;
        } else if (key == "date") {
            e.bug.list.date = *value;
        } else if (key == "severity") {
            const std::optional<Severity> s = severityForKey(value->toLatin1());
            ok = s.has_value();
            if (s)
                e.bug.severity = *s;
        } else if (key == "attachment") {
            // A name may contain blanks: "12 ab my shot.png" splits into four parts, the first two
            // are size and checksum, and section() takes everything from the third on, "my
            // shot.png". A negative size is refused, as in add() it marks a file not described
            // yet.
            const QStringList parts = value->split(u' ');
            TrackedFile file;
            if (parts.size() >= 3) {
                file.size = parts[0].toLongLong(&ok);
                file.checksum = parts[1].toLatin1();
                file.name = value->section(u' ', 2);
            }
            ok = ok && parts.size() >= 3 && file.size >= 0 && !file.checksum.isEmpty();
            e.bug.attachments += file;
        } else if (key == "description") {
            e.bug.description = *value;
        } else if (key == "sequence") {
            e.sequence = value->toLongLong(&ok);
            haveSequence = ok;
        } else if (key == "state") {
            haveState = true;
            if (*value == u"waiting")
                e.state = OutboxEntry::State::Waiting;
            else if (*value == u"staged")
                e.state = OutboxEntry::State::Staged;
            else if (*value == u"sent")
                e.state = OutboxEntry::State::Sent;
            else if (*value == u"failed")
                e.state = OutboxEntry::State::Failed;
            else
                ok = false;
        } else if (key == "posted") {
            e.posted = *value == u"1";
        } else if (key == "attempts") {
            e.attempts = value->toInt(&ok);
        } else if (key == "next") {
            e.nextTry = QDateTime::fromMSecsSinceEpoch(value->toLongLong(&ok));
        } else if (key == "reason") {
            e.reason = *value;
        } else if (key == "note") {
            e.notes += *value;
        } else if (key == "issue") {
            e.issue = QUrl(*value, QUrl::StrictMode);
            ok = e.issue.isValid();
        }
        // Keys this version does not know are a later version's additions.
        if (!ok)
            return fail(QStringLiteral("неверное значение поля «%1»").arg(QString::fromUtf8(key)));
    }
    if (!haveList || !haveOrdinal || !haveState || !haveSequence)
        return fail(QStringLiteral("в записи не хватает полей"));
    return e;
}

void Outbox::replace(const QByteArray &name, const QByteArray &bytes)
{
    AtomicFile file(m_folder.get(), name);
    int err = file.open();
    if (err == 0)
        err = file.write(bytes);
    if (err == 0)
        err = file.commit();
    if (err != 0)
        throw Failure(QStringLiteral("Не удалось записать «%1» в папку «%2». %3")
                          .arg(QString::fromUtf8(name), m_path, systemErrorText(err)));
}

std::optional<QByteArray> Outbox::readFile(const QByteArray &name, QString *why) const
{
    const auto fail = [why](const QString &reason) -> std::optional<QByteArray> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    FolderFile file = FolderFile::open(m_folder.get(), name);
    if (file.refusal() == FolderFile::Refusal::Failed)
        return fail(systemErrorText(file.error()));
    if (file.refusal() == FolderFile::Refusal::Missing)
        return fail(systemErrorText(ENOENT));
    // Refused unread: a record is small, and a huge file must not hold up the sender or memory.
    if (file.refusal() != FolderFile::Refusal::None || file.size() > largestRecord)
        return fail(QStringLiteral("не обычный файл или слишком большой"));
    QByteArray bytes;
    bytes.reserve(qsizetype(file.size()));
    char chunk[65536];
    // The size is checked again while reading, because the file can grow after it was opened. A
    // file of exactly largestRecord bytes passes: the loop runs once more and reads 0.
    while (bytes.size() <= largestRecord) {
        qsizetype got = 0;
        if (const int err = file.file().read(chunk, sizeof chunk, got))
            return fail(systemErrorText(err));
        if (got == 0)
            return bytes;
        bytes.append(chunk, got);
    }
    return fail(QStringLiteral("не обычный файл или слишком большой"));
}

// Puts a bug in or renews its record. A record that can be decoded keeps its state, sequence,
// attempts and issue, and only its bug is replaced, so putting in a bug already sent does not
// queue it again. The one change of state is from Staged to Waiting, when `staged` is false. A
// record that cannot be decoded is replaced by a new one.
OutboxEntry Outbox::add(const TrackedBug &bug, bool staged)
{
    QMutexLocker lock(&m_mutex);
    const QByteArray name = fileNameFor(bug.id());
    OutboxEntry e;
    e.state = OutboxEntry::State::Staged;
    if (const std::optional<QByteArray> bytes = readFile(name, nullptr))
        if (std::optional<OutboxEntry> old = decode(*bytes))
            e = *old;
    // A file is described once, as the page got it: the saved bug put in after its staging
    // keeps what was read then; a new staging reads again.
    const QList<TrackedFile> before = e.state == OutboxEntry::State::Staged && !staged ? e.bug.attachments : QList<TrackedFile>();
    if (e.state == OutboxEntry::State::Staged && !staged)
        e.state = OutboxEntry::State::Waiting;
    // Overwrites the old attachments, so `before` had to be taken first, and while the state still
    // was Staged.
    e.bug = bug;
    for (TrackedFile &file : e.bug.attachments) {
        // A size of 0 or more means the caller has described the file already. The others take the
        // stored description of the same name, or are read from the report folder now.
        if (file.size >= 0)
            continue;
        const auto known = std::find_if(before.begin(), before.end(),
                                        [&](const TrackedFile &f) { return f.name == file.name; });
        file = known != before.end() ? *known : AttachmentSet::describe(m_reportFolder.get(), file.name);
    }
    // 0 marks an entry without a number; one that has a number keeps its place in the queue. With
    // 1000 as the last number and the clock still at 1000, the new bug gets 1001.
    if (e.sequence == 0) {
        // The clock orders bugs put in by programs run one after another; the count orders
        // those put in within one millisecond.
        e.sequence = std::max(QDateTime::currentMSecsSinceEpoch(), m_lastSequence + 1);
        m_lastSequence = e.sequence;
    }
    const QByteArray bytes = encode(e);
    // Checked before anything is written, so a bug that is too large leaves the record on disk as
    // it was. readFile() would refuse such a file.
    if (bytes.size() > largestRecord)
        throw Failure(QStringLiteral("Баг %1 слишком велик для очереди трекера (описание длиннее %2 МБ).")
                          .arg(bug.id())
                          .arg(largestRecord >> 20));
    replace(name, bytes);
    return e;
}

// Stores the entry as given, without merging it with the record on disk as add() does, so the
// caller must pass everything it wants kept.
void Outbox::write(const OutboxEntry &entry)
{
    QMutexLocker lock(&m_mutex);
    replace(fileNameFor(entry.bug.id()), encode(entry));
}

std::optional<OutboxEntry> Outbox::entry(const QString &bugId) const
{
    QMutexLocker lock(&m_mutex);
    const std::optional<QByteArray> bytes = readFile(fileNameFor(bugId), nullptr);
    return bytes ? decode(*bytes) : std::nullopt;
}

Outbox::Contents Outbox::read() const
{
    QMutexLocker lock(&m_mutex);
    Contents contents;
    const QStringList names = QDir(m_path).entryList({QStringLiteral("*.bug")}, QDir::Files | QDir::Hidden | QDir::System,
                                                     QDir::Name);
    for (const QString &name : names) {
        QString why;
        std::optional<OutboxEntry> e;
        if (const std::optional<QByteArray> bytes = readFile(NativeName::encode(name), &why))
            e = decode(*bytes, &why);
        // A copy under another name would otherwise show up as a second entry of the same bug,
        // while add() and write() touch only the file named by the id.
        if (e && fileNameFor(e->bug.id()) != NativeName::encode(name)) {
            e.reset();
            why = QStringLiteral("имя файла не совпадает с номером бага в нём");
        }
        if (e)
            contents.entries += *e;
        else
            contents.skipped += QStringLiteral("Файл «%1» в папке «%2» пропущен: %3.").arg(name, m_path, why);
    }
    std::stable_sort(contents.entries.begin(), contents.entries.end(),
                     [](const OutboxEntry &a, const OutboxEntry &b) { return a.sequence < b.sequence; });
    return contents;
}

// Answers false only when the lock on sending.lock is held elsewhere. The descriptor is kept in
// m_sendingLock, so the lock lasts as long as that member stays open, and later calls answer true
// at once.
bool Outbox::takeForSending()
{
    QMutexLocker lock(&m_mutex);
    if (m_sendingLock.isOpen())
        return true;
    FileDescriptor file;
    if (file.openAt(m_folder.get(), "sending.lock", OpenMode::CreateOrOpen) != 0)
        return true;
    const int err = file.tryLock();
    if (err == EWOULDBLOCK)
        return false;
    m_sendingLock = std::move(file);
    return true;
}

namespace {

// A list is known by its page's name and its header: another list continued on the same page
// (made while no tracker was in use) must not take the id, and with it the bugs already sent, of
// the list before it.
QString listKey(const QString &reportName, const ReportHeader &fields)
{
    // The joined text holds line breaks, so the lists file stores it escaped to keep one list per
    // line.
    return QStringList{reportName, fields.number, fields.game, fields.tester, fields.date}.join(u'\n');
}

} // namespace

QList<QPair<QString, QString>> Outbox::knownLists() const
{
    // "<list id> <report name, escaped>" per line; a damaged file only costs the continued
    // lists their ids, never a bug.
    QList<QPair<QString, QString>> known;
    if (const std::optional<QByteArray> bytes = readFile(listsName, nullptr))
        if (const std::optional<QList<QByteArray>> lines = unsealed(*bytes, listsMagic, nullptr))
            for (const QByteArray &line : *lines) {
                const qsizetype blank = line.indexOf(' ');
                const std::optional<QString> name = blank > 0 ? unescaped(QByteArrayView(line).sliced(blank + 1)) : std::nullopt;
                if (name)
                    known.append({*name, QString::fromUtf8(line.left(blank))});
            }
    return known;
}

std::optional<QString> Outbox::knownListId(const QString &reportName, const ReportHeader &fields) const
{
    QMutexLocker lock(&m_mutex);
    const QString key = listKey(reportName, fields);
    for (const auto &[name, list] : knownLists())
        if (name == key)
            return list;
    return std::nullopt;
}

// Returns the id already stored for this page and header, unless `newList` asks for a fresh one,
// which then takes the place of the old id in the file. A new id is returned only after replace()
// has written it, so a failed write gives none out.
QString Outbox::listId(const QString &reportName, const ReportHeader &fields, bool newList)
{
    QMutexLocker lock(&m_mutex);
    const QString key = listKey(reportName, fields);
    QList<QPair<QString, QString>> known = knownLists();
    const auto at = std::find_if(known.begin(), known.end(), [&](const auto &k) { return k.first == key; });
    if (!newList && at != known.end())
        return at->second;
    const QString id = newListId();
    if (at != known.end())
        at->second = id;
    else
        known.append({key, id});
    QByteArray body = listsMagic + '\n';
    for (const auto &[name, list] : known)
        body += list.toUtf8() + ' ' + escaped(name) + '\n';
    replace(listsName, sealed(body));
    return id;
}

} // namespace kv
