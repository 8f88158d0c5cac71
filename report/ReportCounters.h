#pragma once

#include "report/Severity.h"

#include <QStringList>
#include <QtGlobal>

#include <array>

namespace kv {

// The bug counts of one list: the total and one count per severity, indexed by Severity.
struct ReportCounters {
    qint32 bugtotal = 0;
    std::array<qint32, severityCount> bySeverity{};

    // Counts one bug of the given severity in the total and in its severity.
    void count(Severity severity);

    qint32 of(Severity severity) const { return bySeverity[std::size_t(severity)]; }
    qint32 &of(Severity severity) { return bySeverity[std::size_t(severity)]; }
    qint32 ordinarycount() const { return of(Severity::Ordinary); }
    qint32 fatalcount() const { return of(Severity::Fatal); }
    qint32 seriouscount() const { return of(Severity::Serious); }
    qint32 minorcount() const { return of(Severity::Minor); }
    qint32 nitpickcount() const { return of(Severity::Nitpick); }

    bool operator==(const ReportCounters &) const = default;
};

// The `stepen` items in the severity list's order (severityTable's texts).
const QStringList &severityTexts();

} // namespace kv
