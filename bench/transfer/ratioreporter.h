#pragma once
// The console report, followed by a table that sets each node-to-node download beside the
// reference exchanges of the same size, and the steady rate of each taken from the two
// largest sizes (their difference cancels what a file costs once, whatever its size).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qb::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Benchmark families by name: the one measured first, then what it is compared with.
    explicit RatioReporter(std::vector<std::string> families) : families_(std::move(families)) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    // Bytes per second by size in bytes.
    using Rates = std::map<long long, double>;
    void record(const Run& run);
    void printRow(const std::string& label, const std::vector<double>& rates);
    // time = once + size / steady, from the two largest sizes; false with fewer.
    static bool steady(const Rates& rates, double& rate, double& onceSeconds);

    std::vector<std::string> families_;
    std::map<std::string, Rates> rates_;
    bool aggregates_ = false;  // medians are kept once repetitions are reported
};

}  // namespace qb::bench
