#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kv {

// The grades a bug is given, in the order the severity list shows them, its first item first.
// Everything that knows a severity reads it from severityTable below: the severity list (by
// item data, not position), the counters, the statistics block, and the saved records, which
// name a severity by its key so that the order stays free to change.
enum class Severity { Nitpick, Minor, Ordinary, Serious, Fatal };

struct SeverityInfo {
    Severity severity;
    // Names the severity in the draft and the list record; never changed once written.
    const char *key;
    // The severity list's item, and the bug block's "Степень бага:" text.
    const char16_t *text;
    // Its line in the statistics block, before the count.
    const char16_t *statisticsLabel;
    // Where that line stands among the severities' lines, which follow the total (0: first).
    int statisticsPlace;
};

// A severity added here is missing from the records written before it. A list record that
// lacks a severity's count is read with that count 0 only when its other counts add up to its
// total, which proves it; otherwise the record is refused, never guessed at. A draft or an outbox
// record names one severity by its key, so it reads on as it was. A key is never reused for
// another grade: a record written before would then count its bugs as that grade.
inline constexpr std::array severityTable{
    SeverityInfo{Severity::Nitpick, "nitpick", u"Я придираюсь", u"Придирок: ", 4},
    SeverityInfo{Severity::Minor, "minor", u"Мелкая ошибка", u"Мелких багов: ", 3},
    SeverityInfo{Severity::Ordinary, "ordinary", u"Надо исправить", u"Обычных багов: ", 0},
    SeverityInfo{Severity::Serious, "serious", u"Обязательно исправить", u"Серьезных багов: ", 2},
    SeverityInfo{Severity::Fatal, "fatal", u"Фатальный баг!", u"Фатальных багов: ", 1},
};

// The severity list's item at the start of every bug.
inline constexpr Severity defaultSeverity = Severity::Ordinary;

inline constexpr int severityCount = int(severityTable.size());

const SeverityInfo &severityInfo(Severity severity);
QString severityText(Severity severity);
// The severity a record names by `key`; none for a key no row has.
std::optional<Severity> severityForKey(QByteArrayView key);
// The severity a stored number stands for; none for a number out of range.
std::optional<Severity> severityAt(qint64 index);
// The table's rows in the statistics block's order.
const std::array<const SeverityInfo *, severityCount> &severitiesInStatisticsOrder();

} // namespace kv
