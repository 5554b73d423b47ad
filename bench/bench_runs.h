// How the benchmark programs run when nothing else is asked on the command line: every
// benchmark five times, interleaved at random with the others, so that a figure and its
// reference see the same moments of a busy machine; the median of the five counts.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace bench {

// argv with the defaults added in front of the caller's own arguments.
inline std::vector<char*> WithDefaultRuns(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args(argv, argv + argc);
    const bool asked = std::any_of(args.begin(), args.end(), [](const char* arg) {
        return std::strncmp(arg, "--benchmark_repetitions", 23) == 0;
    });
    if (!asked) args.insert(args.begin() + 1, {repetitions, interleaving, aggregates});
    return args;
}

// The run whose figures count: the median of repeated runs, or the only run.
inline bool CountsForFigure(const benchmark::BenchmarkReporter::Run& run) {
    if (run.error_occurred) return false;
    if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate) {
        return run.aggregate_name == "median";
    }
    return run.repetitions <= 1;
}

}  // namespace bench
