#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace quor::bench {

/// Prints to the console as usual and keeps every measured run, so that a benchmark program can
/// print comparisons between its benchmarks once all of them have run. Ratios are judged on the
/// median over repetitions, which one slow run on a busy machine does not move.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            if (run.error_occurred || run.iterations == 0) continue;
            // With --benchmark_report_aggregates_only the single runs never arrive here; the
            // median the library computed over them stands in for them then.
            const bool single = run.run_type == Run::RT_Iteration;
            if (!single && run.aggregate_name != "median") continue;
            Sample sample;
            sample.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            for (const auto& [name, counter] : run.counters) sample.counters[name] = counter.value;
            (single ? samples : medians)[run.run_name.str()].push_back(sample);
        }
        ConsoleReporter::ReportRuns(reports);
    }

    /// The median wall time of one iteration of `name`, divided by its counter `per` when one
    /// is named (time per byte, per row, ...); negative when `name` did not run.
    double median(const std::string& name, const std::string& per = {}) const {
        const std::vector<double> values = sorted(name, per);
        if (values.empty()) return -1.0;
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    /// As `median`, for the fastest repetition: what the code costs when nothing else on the
    /// machine gets in the way.
    double fastest(const std::string& name, const std::string& per = {}) const {
        const std::vector<double> values = sorted(name, per);
        return values.empty() ? -1.0 : values.front();
    }

    /// Prints "label: ratio" for the medians of `numerator` and `denominator`, and how it stands
    /// against `limit` when that is positive, and the ratio of the fastest repetitions beside
    /// it; returns false when the median ratio exceeds the limit.
    bool printRatio(const char* label, const std::string& numerator, const std::string& denominator,
                    double limit, const std::string& per = {}) const {
        const double top = median(numerator, per);
        const double bottom = median(denominator, per);
        if (top < 0.0 || bottom <= 0.0) {
            std::printf("%-40s n/a (not run)\n", label);
            return true;  // nothing measured, nothing missed
        }
        const double ratio = top / bottom;
        std::printf("%-40s median %.3fx, fastest %.3fx", label, ratio,
                    fastest(numerator, per) / fastest(denominator, per));
        if (limit > 0.0) {
            std::printf("  (limit %.2fx: %s)", limit, ratio <= limit ? "ok" : "OVER");
        }
        std::printf("\n");
        return limit <= 0.0 || ratio <= limit;
    }

private:
    struct Sample {
        double seconds = 0.0;
        std::map<std::string, double> counters;
    };

    std::vector<double> sorted(const std::string& name, const std::string& per) const {
        const std::vector<Sample>* runs = nullptr;
        if (const auto found = samples.find(name); found != samples.end()) {
            runs = &found->second;
        } else if (const auto median = medians.find(name); median != medians.end()) {
            runs = &median->second;
        } else {
            return {};
        }
        std::vector<double> values;
        for (const Sample& sample : *runs) {
            double value = sample.seconds;
            if (!per.empty()) {
                const auto counter = sample.counters.find(per);
                if (counter == sample.counters.end() || counter->second <= 0.0) return {};
                value /= counter->second;
            }
            values.push_back(value);
        }
        std::sort(values.begin(), values.end());
        return values;
    }

    std::map<std::string, std::vector<Sample>> samples;
    std::map<std::string, std::vector<Sample>> medians;
};

/// Runs the registered benchmarks with `argv`'s flags through `reporter`; false when a flag is
/// not understood. Repetitions and random interleaving are on by default, so that the ratios
/// are worth reading on a busy machine; flags on the command line come later and win.
inline bool runBenchmarks(int argc, char** argv, RecordingReporter& reporter) {
    std::string repetitions = "--benchmark_repetitions=10";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], repetitions.data(), interleaving.data()};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

}  // namespace quor::bench
