#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

// The median of a benchmark's own samples (the upper middle of an even count); NaN when there
// are none, so that a figure never measured prints as nan instead of passing for a time.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Keeps the console output and hands each benchmark's representative run to `take`: the median
// when the run is repeated, the single run otherwise. The programs compute their ratios from it.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    explicit MedianReporter(std::function<void(const Run &)> take) : m_take(std::move(take)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            const bool repeated = run.repetitions > 1;
            if (repeated ? run.aggregate_name != "median" : run.run_type != Run::RT_Iteration)
                continue;
            m_take(run);
        }
    }

private:
    std::function<void(const Run &)> m_take;
};
