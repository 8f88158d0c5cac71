/*
 * Answers look-ups in severityTable by grade, key or number, and builds the statistics order from
 * it once. The compile-time test of the table is what lets the other functions index it directly
 * and fill every place.
 */
#include "report/Severity.h"

#include <QByteArrayView>

#include <string_view>

namespace kv {

namespace {

constexpr bool tableIsWhole()
{
    std::array<bool, severityCount> placed{};
    for (int i = 0; i < severityCount; ++i) {
        const SeverityInfo &row = severityTable[std::size_t(i)];
        // Distinct places within 0 to severityCount - 1 leave none unfilled, so the statistics
        // order holds no null row.
        if (int(row.severity) != i || row.statisticsPlace < 0 || row.statisticsPlace >= severityCount
            || placed[std::size_t(row.statisticsPlace)])
            return false;
        placed[std::size_t(row.statisticsPlace)] = true;
        for (int j = 0; j < i; ++j) {
            if (std::string_view(severityTable[std::size_t(j)].key) == std::string_view(row.key))
                return false;
        }
    }
    return true;
}

// Rows in the enum's order, each statistics place taken once, keys unique.
static_assert(tableIsWhole());

} // namespace

const SeverityInfo &severityInfo(Severity severity)
{
    // No range check here: a stored number has to pass severityAt() first.
    return severityTable[std::size_t(severity)];
}

QString severityText(Severity severity)
{
    return QString::fromUtf16(severityInfo(severity).text);
}

std::optional<Severity> severityForKey(QByteArrayView key)
{
    for (const SeverityInfo &row : severityTable) {
        if (key == QByteArrayView(row.key))
            return row.severity;
    }
    return std::nullopt;
}

std::optional<Severity> severityAt(qint64 index)
{
    if (index < 0 || index >= severityCount)
        return std::nullopt;
    return Severity(index);
}

const std::array<const SeverityInfo *, severityCount> &severitiesInStatisticsOrder()
{
    // Places 4, 3, 0, 2, 1 put the rows in the order ordinary, fatal, serious, minor, nitpick.
    static const std::array<const SeverityInfo *, severityCount> order = [] {
        std::array<const SeverityInfo *, severityCount> rows{};
        for (const SeverityInfo &row : severityTable)
            rows[std::size_t(row.statisticsPlace)] = &row;
        return rows;
    }();
    return order;
}

} // namespace kv
