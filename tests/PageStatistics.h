#pragma once

// The page's statistics as the released program prints them, spelled out here rather than taken
// from severityTable, so that a change of a label or of the order shows in the tests that use it.

#include <QList>
#include <QString>
#include <QStringList>

// total, ordinary, fatal, serious, minor, nitpicks: the order in which the page prints them.
using Statistics = QList<int>;

// "Всего багов: 3<br>" … "Придирок: 1</p>", each without its line break.
inline QStringList statisticsLines(const Statistics &s)
{
    return {
        QStringLiteral("Всего багов: %1<br>").arg(s.at(0)),
        QStringLiteral("Обычных багов: %1<br>").arg(s.at(1)),
        QStringLiteral("Фатальных багов: %1<br>").arg(s.at(2)),
        QStringLiteral("Серьезных багов: %1<br>").arg(s.at(3)),
        QStringLiteral("Мелких багов: %1<br>").arg(s.at(4)),
        QStringLiteral("Придирок: %1</p>").arg(s.at(5)),
    };
}

// The closing block up to the line with the program's link: the end of the table, the heading
// and the statistics, each line ending in CR LF.
inline QString statisticsText(const Statistics &s)
{
    QString text = QStringLiteral("</tbody></table></div>\r\n<p><b>Статистика:</b><br>\r\n");
    for (const QString &line : statisticsLines(s))
        text += line + QStringLiteral("\r\n");
    return text;
}
