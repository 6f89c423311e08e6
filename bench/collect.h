// A console reporter that also keeps each benchmark's real time per
// iteration, so that a benchmark program can print ratios between its
// benchmarks, measured in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Keeps the real time per iteration of each benchmark, for the ratios: the
// mean over repetitions when there are some, else the one run.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> single, mean, median;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const std::string key = r.run_name.function_name + "/" + r.run_name.args;
            if (r.error_occurred)
                continue;
            if (r.run_type == Run::RT_Iteration)
                single[key] = r.GetAdjustedRealTime();
            else if (r.aggregate_name == "mean")
                mean[key] = r.GetAdjustedRealTime();
            else if (r.aggregate_name == "median")
                median[key] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The time per iteration of a benchmark, in its unit, or -1 when it did not run.
    double ms(const std::string& key) const
    {
        if (const auto m = mean.find(key); m != mean.end())
            return m->second;
        const auto s = single.find(key);
        return s != single.end() ? s->second : -1;
    }
    // The same, but the median over repetitions when there are some: on a
    // machine that other work shares, a few slow runs move it least.
    double typical(const std::string& key) const
    {
        const auto m = median.find(key);
        return m != median.end() ? m->second : ms(key);
    }
};

