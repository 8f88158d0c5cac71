#pragma once

#include <QStringList>
#include <QtGlobal>

namespace kv {

// The bug counts of one list, in the order the statistics print them.
struct ReportCounters {
    qint32 bugtotal = 0, ordinarycount = 0, fatalcount = 0, seriouscount = 0,
           minorcount = 0, nitpickcount = 0;

    // Counts one bug of the given `stepen` index (0..4) in the total and in its severity.
    void count(int severityIndex);
};

// The five `stepen` items, index 0 (nitpick) to 4 (fatal).
const QStringList &severityTexts();

} // namespace kv
