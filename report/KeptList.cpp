#include "report/KeptList.h"

#include "base/FileDescriptor.h"
#include "base/Files.h"
#include "base/NativeName.h"
#include "base/NewFile.h"
#include "report/Cp1251.h"
#include "report/DraftFile.h"
#include "report/FileNames.h"
#include "report/ListJournal.h"
#include "report/ReportTarget.h"

#include <QString>

#include <algorithm>
#include <cerrno>

namespace kv::KeptList {

namespace {

constexpr int lastVariant = 9999;
// Enough of a page for its header, whose heading is its sixth line.
constexpr qsizetype headBytes = 64 * 1024;

// The list number as the page's level-3 heading carries it, when the page begins as this
// program's header does; empty otherwise.
QString listNumberIn(QByteArrayView head)
{
    const QByteArray opening = QByteArrayLiteral("<h3>\xce\xf2\xf7\xe5\xf2 \xee\xe1 \xee\xf8\xe8\xe1\xea\xe0\xf5 \xb9 ");
    const QByteArray closing = QByteArrayLiteral("</h3>");
    qsizetype at = 0;
    for (int line = 1; line <= 6; ++line) {
        const qsizetype end = head.indexOf(QByteArrayView("\r\n"), at);
        if (end < 0)
            return {};
        const QByteArrayView text = head.sliced(at, end - at);
        if (line == 6 && text.startsWith(opening) && text.endsWith(closing))
            return fromCp1251(text.sliced(opening.size(), text.size() - opening.size() - closing.size()));
        at = end + 2;
    }
    return {};
}

QByteArray variant(const QByteArray &name, int n)
{
    return n == 1 ? name : FileNames::numberedName(QString::fromUtf8(name), n).toUtf8();
}

} // namespace

QByteArray nameFor(const QByteArray &reportName, QByteArrayView head, const QDateTime &changed)
{
    QString id = listNumberIn(head).trimmed();
    if (id.isEmpty())
        id = changed.toString(QStringLiteral("yyyy-MM-dd"));
    const qsizetype dot = reportName.lastIndexOf('.');
    const QString stem = kv::NativeName::decode(dot <= 0 ? reportName : reportName.left(dot));
    const QString extension = kv::NativeName::decode(dot <= 0 ? QByteArray() : reportName.mid(dot));
    // The list's record and draft follow the kept page under its name with a prefix and suffix
    // of their own, so the name leaves room for the longest of those too.
    const qsizetype companions = std::max({ListJournal::fileName("").size(), DraftFile::nameFor("").size(),
                                           DraftFile::pictureNameFor("").size()});
    const qsizetype room = FileNames::longestNameBytes - FileNames::numberingBytes - companions
                           - extension.toUtf8().size();
    return kv::NativeName::encode(FileNames::derivedName(FileNames::cut(stem + u'-' + id, room), extension));
}

int keep(const ReportTarget &target, QByteArray &keptAs)
{
    FileDescriptor report;
    FileIdentity status;
    if (const int err = target.open(report, OpenMode::Read, status))
        return err;
    QByteArray head(qMin<qsizetype>(headBytes, qsizetype(status.size)), Qt::Uninitialized);
    qsizetype got = 0;
    if (const int err = report.readAt(head.data(), head.size(), 0, got))
        return err;
    head.truncate(got);
    const QByteArray name = nameFor(target.name(), head, QDateTime::fromSecsSinceEpoch(status.modifiedSeconds));

    // The very file that was checked gets the second name, whatever happens to the first: by a
    // link, or where the file system has none, by a copy that takes a free name whole.
    NewFile kept(target.folderFd());
    kept.adopt(std::move(report));
    for (int n = 1; n <= lastVariant; ++n) {
        const QByteArray candidate = variant(name, n);
        const int err = kept.giveName(candidate);
        if (err == EEXIST)
            continue;
        if (err)
            return err;
        keptAs = candidate;
        (void)Files::syncFolder(target.folderFd());
        return 0;
    }
    return EEXIST;
}

void undo(const ReportTarget &target, const QByteArray &keptAs)
{
    (void)Files::remove(target.folderFd(), keptAs.constData());
}

} // namespace kv::KeptList
