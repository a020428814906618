/*
 * Runs the registered benchmarks through a console reporter that also collects rows as results
 * arrive, then prints them as Markdown tables once the run ends. The counters a run carries decide
 * its table: the per-frame pair goes to the first, the worst-block ratio to the second.
 */
#pragma once

// Prints the usual console output and, at the end, a Markdown table of nanoseconds per
// stereo frame and real-time factor, the form the README's table takes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace wavecask::bench
{

class TableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            // Skips failed runs, and the aggregates (mean, median and so on) that repetitions add,
            // so the tables hold plain measurements.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const auto ns = run.counters.find ("ns_per_frame");
            const auto rt = run.counters.find ("realtime_x");
            const auto worst = run.counters.find ("worst_over_median");
            if (ns != run.counters.end() && rt != run.counters.end())
                rows.push_back ({ run.benchmark_name(), ns->second.value, rt->second.value });
            else if (worst != run.counters.end())
                spikes.push_back ({ run.benchmark_name(), worst->second.value, 0.0 });
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n| benchmark | ns per frame | real-time factor |\n|---|---:|---:|\n");
        for (const auto& r : rows)
            std::printf ("| %s | %.1f | %.0fx |\n", r.name.c_str(), r.nsPerFrame, r.realtime);
        if (! spikes.empty())
        {
            std::printf ("\n| benchmark | worst block / median block (60 s) |\n|---|---:|\n");
            // For spikes the nsPerFrame field holds the worst-to-median ratio, and realtime is an
            // unused 0.0 filler.
            for (const auto& r : spikes)
                std::printf ("| %s | %.2f |\n", r.name.c_str(), r.nsPerFrame);
        }
    }

private:
    struct Row
    {
        std::string name;
        double nsPerFrame, realtime;
    };
    std::vector<Row> rows, spikes;
};

inline int runWithTable (int argc, char** argv)
{
    // Initialize takes the library's own flags out of argv, so it must come before the run.
    benchmark::Initialize (&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace wavecask::bench
