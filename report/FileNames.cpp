#include "report/FileNames.h"

namespace kv::FileNames {

QString plainPart(const QString &text, qsizetype maxBytes)
{
    QString part;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const bool forbidden = c.unicode() < 0x20 || c.unicode() == 0x7f
                               || QStringLiteral("/\\:*?\"<>|").contains(c);
        const QString kept = pair ? text.mid(i, 2) : QString(forbidden ? QChar(u'_') : c);
        const qsizetype size = kept.toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        part += kept;
        if (pair)
            ++i;
    }
    return part;
}

QString numberedName(const QString &name, int n)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

} // namespace kv::FileNames
