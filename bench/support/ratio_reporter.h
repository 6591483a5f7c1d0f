// The usual benchmark table, remembering each benchmark's CPU time per iteration (the machine may
// be shared, so wall time is the noisier measure), for the ratios a benchmark prints at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Time of `a` over time of `b`; 0 when either is missing.
    double ratio(const std::string &a, const std::string &b) const {
        auto x = times.find(a), y = times.find(b);
        return x != times.end() && y != times.end() && y->second > 0 ? x->second / y->second : 0;
    }
};
