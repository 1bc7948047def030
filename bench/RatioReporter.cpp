/*
 * Prints Google Benchmark's table through the console reporter and keeps every run's counters
 * under the run's name, so Counter can look a figure up once all benchmarks have ended.
 */
#include "RatioReporter.h"

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // A later run with the same name and key overwrites the earlier value.
        auto& counters = m_counters[run.benchmark_name()];
        for (const auto& [key, counter] : run.counters)
            counters[key] = counter.value;
    }
}

double RatioReporter::Counter(const std::string& name, const std::string& counter) const
{
    // With repetitions, the median of the runs; otherwise the one run.
    const std::map<std::string, double>* chosen = nullptr;
    // The map is ordered by name: for "memcpy/dmp", "_mean" comes before "_median", so "_mean" is
    // taken first, then "_median" replaces it and ends the search.
    for (const auto& [runName, counters] : m_counters) {
        if (runName.rfind(name, 0) != 0)
            continue;
        const bool median = runName.size() >= 7 && runName.compare(runName.size() - 7, 7, "_median") == 0;
        if (median || !chosen)
            chosen = &counters;
        if (median)
            break;
    }
    if (!chosen)
        return 0.0;
    const auto found = chosen->find(counter);
    return found == chosen->end() ? 0.0 : found->second;
}
