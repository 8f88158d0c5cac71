/*
 * Turns a list's fields and progress into a small checksummed text and restores them only when
 * that text still fits the page on disk. record() replaces the file whole and remembers the entry
 * it wrote, which the next call puts ahead of its own as the earlier state. read() goes the other
 * way: checksum, version line, four fields, then the page entries from the last to the first, each
 * through stateFor(). A failure at any of these steps gives an empty result without a reason.
 */
#include "report/ListJournal.h"

#include "base/AtomicFile.h"
#include "base/FileDescriptor.h"
#include "base/Files.h"

#include <QCryptographicHash>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

namespace kv {

namespace {

const QByteArray magic = QByteArrayLiteral("kvetchpad-list 2");
const QByteArray version1Magic = QByteArrayLiteral("kvetchpad-list 1");
const QByteArray checkKey = QByteArrayLiteral("check ");
constexpr qsizetype largestRecord = 256 * 1024;
// Version 1 gave the counts by position, in the order the statistics print them.
constexpr const char *version1Counters[] = {"ordinary", "fatal", "serious", "minor", "nitpick"};

// Compared as text by stateFor(), never parsed back, so a change to the order or spacing here
// makes the records already on disk match no page.
QByteArray identity(const FileIdentity &file)
{
    return QByteArray::number(qulonglong(file.device)) + ' ' + QByteArray::number(qulonglong(file.inode)) + ' '
           + QByteArray::number(qlonglong(file.size)) + ' ' + QByteArray::number(qlonglong(file.modifiedSeconds))
           + ' ' + QByteArray::number(qlonglong(file.modifiedNanoseconds));
}

// "page <identity> ordinal=N total=N" and "<severity key>=N" for every severity.
QByteArray entry(const FileIdentity &file, const ListState &state)
{
    QByteArray line = "page " + identity(file) + " ordinal=" + QByteArray::number(state.ordinal)
                      + " total=" + QByteArray::number(state.counters.bugtotal);
    for (const SeverityInfo &row : severityTable)
        line += ' ' + QByteArray(row.key) + '=' + QByteArray::number(state.counters.of(row.severity));
    return line;
}

// Percent-encoding leaves no line break or space in the value, so a typed text cannot break the
// record's lines: "a b" is kept as "a%20b".
QByteArray text(const QString &value)
{
    return value.toUtf8().toPercentEncoding();
}

QString untext(const QByteArray &value)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

QByteArray checksum(const QByteArray &body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

// Decimal digits only, as QByteArray::number writes them: no sign, no leading zero.
std::optional<qint32> count(const QByteArray &digits)
{
    // Ten digits are enough for the largest qint32, 2147483647. A ten-digit number above it, such
    // as 2147483648, gets past this test and is refused by toInt() below. "0" passes, "007" does
    // not.
    if (digits.isEmpty() || digits.size() > 10 || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qint32 value = digits.toInt(&ok);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

std::optional<ListState> version1State(const QList<QByteArray> &numbers)
{
    // The ordinal, the total and one number for each name in version1Counters: seven in all.
    if (numbers.size() != 2 + qsizetype(std::size(version1Counters)))
        return std::nullopt;
    ListState state;
    std::optional<qint32> values[std::size(version1Counters) + 2];
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        values[i] = count(numbers.at(i));
        if (!values[i])
            return std::nullopt;
    }
    state.ordinal = *values[0];
    state.counters.bugtotal = *values[1];
    // Positions are mapped through the key, not the enum's order. Each name in version1Counters
    // must therefore stay a key that severityForKey() knows, or this dereferences an empty
    // optional.
    for (std::size_t i = 0; i < std::size(version1Counters); ++i)
        state.counters.of(*severityForKey(version1Counters[i])) = *values[i + 2];
    return state;
}

// Every field named once and none unknown. A severity's count may be missing only where the
// record was written before that severity was added: it is 0 when the counts that are there add
// up to the total, and the record is refused otherwise (see severityTable).
std::optional<ListState> version2State(const QList<QByteArray> &fields)
{
    std::optional<qint32> ordinal, total;
    std::array<std::optional<qint32>, severityCount> counts;
    for (const QByteArray &field : fields) {
        const qsizetype equals = field.indexOf('=');
        // Refuses both a field without '=' (-1) and one with an empty key (0).
        if (equals < 1)
            return std::nullopt;
        const QByteArray key = field.first(equals);
        const std::optional<qint32> value = count(field.sliced(equals + 1));
        std::optional<qint32> *slot = nullptr;
        if (key == "ordinal")
            slot = &ordinal;
        else if (key == "total")
            slot = &total;
        else if (const std::optional<Severity> severity = severityForKey(key))
            slot = &counts[std::size_t(*severity)];
        // A slot that is already filled means the key came twice.
        if (!slot || *slot || !value)
            return std::nullopt;
        *slot = value;
    }
    if (!ordinal || !total)
        return std::nullopt;
    ListState state;
    state.ordinal = *ordinal;
    state.counters.bugtotal = *total;
    // Summed in 64 bits, as each count may be as large as a qint32 holds.
    qint64 present = 0;
    for (int i = 0; i < severityCount; ++i) {
        const qint32 n = counts[std::size_t(i)].value_or(0);
        state.counters.bySeverity[std::size_t(i)] = n;
        present += n;
    }
    // With total=5, ordinary=3 and fatal=2, a missing nitpick must be 0; with total=6 it is
    // unknown and the record is refused. When no count is missing, a wrong sum is left to
    // agreesWithPage().
    if (present != *total && std::find(counts.begin(), counts.end(), std::nullopt) != counts.end())
        return std::nullopt;
    return state;
}

// The counts must be those of the bugs the page holds before the bug on screen: as many as the
// ordinal says, each of them a severity's, and each a whole bug block of the page's bytes. A
// record that says otherwise was not written by this program, and continuing it would print
// statistics that do not add up (or overflow).
bool agreesWithPage(const ListState &state, const ReportHeader &fields, const FileIdentity &page)
{
    const qint64 saved = qint64(state.ordinal) - 1;
    if (state.ordinal < 1 || state.ordinal == std::numeric_limits<qint32>::max() || state.counters.bugtotal != saved)
        return false;
    qint64 sum = 0;
    for (const qint32 n : state.counters.bySeverity)
        sum += n;
    if (sum != saved)
        return false;
    // A block with four empty texts is the shortest there can be. If the header took 1000 bytes
    // and such a block 200, ordinal 4 (three saved bugs) would need a page of at least 1600 bytes.
    const qint64 smallestBlock = ReportBlocks::bug(QString(), QString(), QString(), QString()).size();
    return qint64(ReportBlocks::header(fields).size()) + saved * smallestBlock <= qint64(page.size);
}

// The state of the entry that names `page`, if one does.
std::optional<ListState> stateFor(const QByteArray &line, const FileIdentity &page, bool version1,
                                  const ReportHeader &fields)
{
    // The closing space ends the last number, so a time of 12 nanoseconds does not match an entry
    // that says 123.
    const QByteArray wanted = "page " + identity(page) + ' ';
    if (!line.startsWith(wanted))
        return std::nullopt;
    const QList<QByteArray> rest = line.mid(wanted.size()).split(' ');
    const std::optional<ListState> state = version1 ? version1State(rest) : version2State(rest);
    if (!state || !agreesWithPage(*state, fields, page))
        return std::nullopt;
    return state;
}

} // namespace

ListJournal::ListJournal(std::shared_ptr<const HeldFolder> folder, QByteArray reportName, ReportHeader fields)
    : m_folder(std::move(folder)), m_reportName(std::move(reportName)), m_fields(std::move(fields))
{
}

QByteArray ListJournal::fileName(const QByteArray &reportName)
{
    return ".~kvetchpad-list." + reportName;
}

// `next` must be complete by now: writing to it afterwards changes its size or time, and read()
// would no longer find its entry.
int ListJournal::record(const FileIdentity &next, const ListState &after)
{
    const QByteArray newEntry = entry(next, after);
    QByteArray body = magic + '\n';
    body += "number " + text(m_fields.number) + '\n';
    body += "game " + text(m_fields.game) + '\n';
    body += "tester " + text(m_fields.tester) + '\n';
    body += "date " + text(m_fields.date) + '\n';
    // Empty until a record has been written, and again after remove(); the record then holds a
    // single page line.
    if (!m_lastEntry.isEmpty())
        body += m_lastEntry + '\n';
    body += newEntry + '\n';
    // The checksum covers all lines above this one, including the last line break.
    body += checkKey + checksum(body) + '\n';
    AtomicFile file(m_folder->fd(), fileName(m_reportName));
    int err = file.open();
    if (!err)
        err = file.write(body);
    if (!err)
        err = file.commit();
    // After a failure the last entry known to be written stays, to be the earlier state in the
    // next attempt.
    if (!err)
        m_lastEntry = newEntry;
    return err;
}

void ListJournal::remove()
{
    (void)Files::remove(m_folder->fd(), fileName(m_reportName).constData());
    m_lastEntry.clear();
}

std::optional<UnfinishedList> ListJournal::read(const HeldFolder &folder, const QByteArray &reportName)
{
    FileIdentity page;
    if (Files::identityAt(folder.fd(), reportName.constData(), page) != 0 || !page.isFile())
        return std::nullopt;
    FileDescriptor file;
    if (file.openAt(folder.fd(), fileName(reportName).constData(), OpenMode::Read) != 0)
        return std::nullopt;
    FileIdentity status;
    if (file.status(status) != 0 || !status.isFile() || status.size > largestRecord)
        return std::nullopt;
    QByteArray bytes(qsizetype(status.size), Qt::Uninitialized);
    qsizetype got = 0;
    if (file.read(bytes.data(), bytes.size(), got) != 0 || got != bytes.size())
        return std::nullopt;

    // The line break in front makes the key count only at the start of a line.
    const qsizetype check = bytes.lastIndexOf("\n" + checkKey);
    if (check < 0 || !bytes.endsWith('\n'))
        return std::nullopt;
    // Keeps the line break before the check line, since record() hashed it too.
    const QByteArray body = bytes.left(check + 1);
    if (bytes.mid(check + 1 + checkKey.size()).chopped(1) != checksum(body))
        return std::nullopt;
    // The body ends with a line break, so split() leaves an empty last item. Six lines are the
    // least: version, four fields and one page.
    QList<QByteArray> lines = body.split('\n');
    lines.removeLast();
    if (lines.size() < 6 || (lines.at(0) != magic && lines.at(0) != version1Magic))
        return std::nullopt;
    const bool version1 = lines.at(0) == version1Magic;
    const QByteArray keys[] = {"number ", "game ", "tester ", "date "};
    QString values[4];
    for (int i = 0; i < 4; ++i) {
        if (!lines.at(i + 1).startsWith(keys[i]))
            return std::nullopt;
        values[i] = untext(lines.at(i + 1).mid(keys[i].size()));
    }
    const ReportHeader fields{values[0], values[1], values[2], values[3]};
    // The newest entry stands last and is tried first; page lines begin at index 5.
    for (qsizetype i = lines.size() - 1; i >= 5; --i) {
        if (const std::optional<ListState> state = stateFor(lines.at(i), page, version1, fields))
            return UnfinishedList{fields, *state};
    }
    return std::nullopt;
}

} // namespace kv
