#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// Prints Google Benchmark's table and keeps each run's counters, so a program can print its figures as
// "name: value unit" lines and set one run against another in "ratio" lines afterwards.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // A counter of the run whose name starts with name: the median where the run was repeated (0 when
    // there is none).
    double Counter(const std::string& name, const std::string& counter) const;

private:
    std::map<std::string, std::map<std::string, double>> m_counters;
};
