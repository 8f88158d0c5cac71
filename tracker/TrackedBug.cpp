#include "tracker/TrackedBug.h"

namespace kv {

namespace {

// The subject's limit counts characters as the tester sees them (a surrogate pair is one),
// the "[<list>-<bug>] " prefix included; a cut line ends with "…", which counts too.
constexpr qsizetype subjectLimit = 120;

qsizetype characterCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text[i].isLowSurrogate())
            ++count;
    return count;
}

// The first `count` characters of `text`: the index where the next one starts.
qsizetype indexAfter(const QString &text, qsizetype count)
{
    qsizetype i = 0;
    for (qsizetype seen = 0; i < text.size() && seen < count; ++seen) {
        ++i;
        if (i < text.size() && text[i].isLowSurrogate())
            ++i;
    }
    return i;
}

QString firstLine(const QString &description)
{
    const QStringList lines = description.split(u'\n');
    for (const QString &line : lines) {
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            return simple;
    }
    return {};
}

} // namespace

QString TrackedBug::id() const
{
    return listId + u'-' + QString::number(ordinal);
}

QString TrackedBug::subject() const
{
    const QString prefix = u'[' + list.number + u'-' + QString::number(ordinal) + QStringLiteral("] ");
    const QString line = firstLine(description);
    if (characterCount(prefix) + characterCount(line) <= subjectLimit)
        return (prefix + line).trimmed();
    const qsizetype room = std::max<qsizetype>(subjectLimit - characterCount(prefix) - 1, 0);
    const qsizetype end = indexAfter(line, room);
    // The last blank before the limit, or a hard cut when the words are longer than the room.
    qsizetype cut = line.lastIndexOf(u' ', end);
    if (cut <= 0)
        cut = end;
    return prefix + line.left(cut).trimmed() + u'…';
}

QString TrackedBug::body() const
{
    QString text = description;
    while (text.endsWith(u'\n'))
        text.chop(1);
    text += QStringLiteral("\n\n");
    text += QStringLiteral("Игра: ") + list.game + u'\n';
    text += QStringLiteral("Тестер: ") + list.tester + u'\n';
    text += QStringLiteral("Дата: ") + list.date + u'\n';
    text += QStringLiteral("Список: ") + list.number + u'\n';
    text += QStringLiteral("Степень бага: ") + severityText(severity) + u'\n';
    text += idLine();
    return text;
}

QString TrackedBug::idLine() const
{
    return QStringLiteral("Kvetchpad: ") + id();
}

bool TrackedBug::carriesId(const QString &text) const
{
    const QString line = idLine();
    const QStringList lines = text.split(u'\n');
    for (QString l : lines) {
        if (l.endsWith(u'\r'))
            l.chop(1);
        if (l.trimmed() == line)
            return true;
    }
    return false;
}

} // namespace kv
