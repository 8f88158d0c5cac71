/*
 * Keeps total and per-severity counts in step, and lists the severity texts in table order.
 */
#include "report/ReportCounters.h"

namespace kv {

void ReportCounters::count(Severity severity)
{
    ++bugtotal;
    ++of(severity);
}

const QStringList &severityTexts()
{
    // Built on the first call, then shared.
    static const QStringList texts = [] {
        QStringList all;
        for (const SeverityInfo &row : severityTable)
            all << QString::fromUtf16(row.text);
        return all;
    }();
    return texts;
}

} // namespace kv
