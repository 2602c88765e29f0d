/*
 * Collects the throughput of each benchmark run while the console report is printed, then sets the
 * first family against the others in Finalize(). rates_ is filled by record() and holds either
 * single runs or medians, not both. Finalize() prints a row for each size of the first family,
 * then the steady rates and fixed costs that steady() derives.
 */
#include "ratioreporter.h"

#include <cstdio>
#include <iterator>

namespace qb::bench {

namespace {

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) record(run);
}

void RatioReporter::record(const Run& run) {
    if (run.error_occurred) return;
    const auto rate = run.counters.find("bytes_per_second");
    if (rate == run.counters.end()) return;
    const bool aggregate = run.run_type == Run::RT_Aggregate;
    if (aggregate && run.aggregate_name != "median") return;
    if (!aggregate && aggregates_) return;
    // The first median discards the single-run rates gathered so far; later single runs are
    // skipped above.
    if (aggregate && !aggregates_) {
        aggregates_ = true;
        rates_.clear();
    }
    // The size is read from the benchmark's argument, which must be a number or stoll() throws.
    rates_[run.run_name.function_name][std::stoll(run.run_name.args)] = rate->second.value;
}

bool RatioReporter::steady(const Rates& rates, double& rate, double& onceSeconds) {
    if (rates.size() < 2) return false;
    const auto [s2, r2] = *std::prev(rates.end());
    const auto [s1, r1] = *std::prev(rates.end(), 2);
    const double t1 = s1 / r1, t2 = s2 / r2;
    // The larger size must take longer, or the division below would give a negative or infinite
    // rate.
    if (t2 <= t1) return false;
    // 8 MiB at 400 MiB/s take 20 ms and 64 MiB at 711 MiB/s take 90 ms: 56 MiB in 70 ms is 800
    // MiB/s, leaving 10 ms once per file.
    rate = (s2 - s1) / (t2 - t1);
    onceSeconds = t1 - s1 / rate;
    return true;
}

void RatioReporter::printRow(const std::string& label, const std::vector<double>& rates) {
    std::printf("%-10s", label.c_str());
    for (const double r : rates) std::printf(" %16.1f MiB/s", mib(r));
    for (std::size_t i = 1; i < rates.size(); ++i)
        std::printf(" %13.1f%%", rates[i] > 0 ? 100.0 * rates[0] / rates[i] : 0.0);
    std::printf("\n");
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    // Only a download beside at least one reference makes a table.
    if (families_.empty() || !rates_.count(families_[0]) || rates_.size() < 2) return;
    std::printf("\n%-10s", "size");
    for (const auto& f : families_) std::printf(" %22s", f.c_str());
    // Drops the three characters of "BM_", so names must be at least that long.
    for (std::size_t i = 1; i < families_.size(); ++i)
        std::printf(" %14s", ("/ " + families_[i].substr(3)).c_str());
    std::printf("\n");
    for (const auto& [size, rate] : rates_[families_[0]]) {
        std::vector<double> row;
        for (const auto& f : families_) {
            const auto it = rates_[f].find(size);
            row.push_back(it == rates_[f].end() ? 0.0 : it->second);
        }
        printRow(std::to_string(size / (1024 * 1024)) + " MiB", row);
    }
    std::vector<double> steadyRates, once;
    for (const auto& f : families_) {
        double rate = 0, onceSeconds = 0;
        // A family that did not run has no sizes, and the table then ends without the steady rows.
        if (!steady(rates_[f], rate, onceSeconds)) return;
        steadyRates.push_back(rate);
        once.push_back(onceSeconds);
    }
    printRow("steady", steadyRates);
    std::printf("%-10s", "per file");
    for (const double s : once) std::printf(" %19.1f ms", 1000.0 * s);
    std::printf("\n");
}

}  // namespace qb::bench
