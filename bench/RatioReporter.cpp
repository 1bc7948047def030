#include "RatioReporter.h"

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        auto& counters = m_counters[run.benchmark_name()];
        for (const auto& [key, counter] : run.counters)
            counters[key] = counter.value;
    }
}

double RatioReporter::Counter(const std::string& name, const std::string& counter) const
{
    for (const auto& [runName, counters] : m_counters) {
        if (runName.rfind(name, 0) != 0)
            continue;
        const auto found = counters.find(counter);
        return found == counters.end() ? 0.0 : found->second;
    }
    return 0.0;
}
