#include "report/ListJournal.h"

#include "base/AtomicFile.h"
#include "base/FileDescriptor.h"

#include <QCryptographicHash>
#include <QList>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

const QByteArray magic = QByteArrayLiteral("kvetchpad-list 1");
const QByteArray checkKey = QByteArrayLiteral("check ");
constexpr qsizetype largestRecord = 256 * 1024;

QByteArray identity(const struct stat &file)
{
    return QByteArray::number(qulonglong(file.st_dev)) + ' ' + QByteArray::number(qulonglong(file.st_ino)) + ' '
           + QByteArray::number(qlonglong(file.st_size)) + ' ' + QByteArray::number(qlonglong(file.st_mtim.tv_sec))
           + ' ' + QByteArray::number(qlonglong(file.st_mtim.tv_nsec));
}

QByteArray entry(const struct stat &file, const ListState &state)
{
    const ReportCounters &c = state.counters;
    QByteArray line = "page " + identity(file) + ' ' + QByteArray::number(state.ordinal);
    for (const qint32 n : {c.bugtotal, c.ordinarycount, c.fatalcount, c.seriouscount, c.minorcount, c.nitpickcount})
        line += ' ' + QByteArray::number(n);
    return line;
}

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

// The state of the entry that names `page`, if one does.
std::optional<ListState> stateFor(const QByteArray &line, const struct stat &page)
{
    const QByteArray wanted = "page " + identity(page) + ' ';
    if (!line.startsWith(wanted))
        return std::nullopt;
    const QList<QByteArray> numbers = line.mid(wanted.size()).split(' ');
    if (numbers.size() != 7)
        return std::nullopt;
    qint32 values[7];
    for (int i = 0; i < 7; ++i) {
        bool ok = false;
        values[i] = numbers.at(i).toInt(&ok);
        if (!ok || values[i] < 0)
            return std::nullopt;
    }
    ListState state;
    state.ordinal = values[0];
    state.counters = {values[1], values[2], values[3], values[4], values[5], values[6]};
    if (state.ordinal < 1)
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

int ListJournal::record(const struct stat &next, const ListState &after)
{
    const QByteArray newEntry = entry(next, after);
    QByteArray body = magic + '\n';
    body += "number " + text(m_fields.number) + '\n';
    body += "game " + text(m_fields.game) + '\n';
    body += "tester " + text(m_fields.tester) + '\n';
    body += "date " + text(m_fields.date) + '\n';
    if (!m_lastEntry.isEmpty())
        body += m_lastEntry + '\n';
    body += newEntry + '\n';
    body += checkKey + checksum(body) + '\n';
    AtomicFile file(m_folder->fd(), fileName(m_reportName));
    int err = file.open();
    if (!err)
        err = file.write(body);
    if (!err)
        err = file.commit();
    if (!err)
        m_lastEntry = newEntry;
    return err;
}

void ListJournal::remove()
{
    (void)::unlinkat(m_folder->fd(), fileName(m_reportName).constData(), 0);
    m_lastEntry.clear();
}

std::optional<UnfinishedList> ListJournal::read(const HeldFolder &folder, const QByteArray &reportName)
{
    struct stat page {};
    if (::fstatat(folder.fd(), reportName.constData(), &page, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(page.st_mode))
        return std::nullopt;
    FileDescriptor file;
    if (file.openAt(folder.fd(), fileName(reportName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY) != 0)
        return std::nullopt;
    struct stat status {};
    if (file.status(status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestRecord)
        return std::nullopt;
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    if (file.read(bytes.data(), bytes.size(), got) != 0 || got != bytes.size())
        return std::nullopt;

    const qsizetype check = bytes.lastIndexOf("\n" + checkKey);
    if (check < 0 || !bytes.endsWith('\n'))
        return std::nullopt;
    const QByteArray body = bytes.left(check + 1);
    if (bytes.mid(check + 1 + checkKey.size()).chopped(1) != checksum(body))
        return std::nullopt;
    QList<QByteArray> lines = body.split('\n');
    lines.removeLast();
    if (lines.size() < 6 || lines.at(0) != magic)
        return std::nullopt;
    const QByteArray keys[] = {"number ", "game ", "tester ", "date "};
    QString values[4];
    for (int i = 0; i < 4; ++i) {
        if (!lines.at(i + 1).startsWith(keys[i]))
            return std::nullopt;
        values[i] = untext(lines.at(i + 1).mid(keys[i].size()));
    }
    for (qsizetype i = lines.size() - 1; i >= 5; --i) {
        if (const std::optional<ListState> state = stateFor(lines.at(i), page))
            return UnfinishedList{ReportHeader{values[0], values[1], values[2], values[3]}, *state};
    }
    return std::nullopt;
}

} // namespace kv
