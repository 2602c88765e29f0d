/*
 * Measures how late the event loop runs a timer and reads the process's resident memory. tick()
 * records the delay past the due time set by arm(), then arms again, and summary() turns the
 * records into percentiles.
 */
#include "latencyprobe.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qb::e2e {

LatencyProbe::LatencyProbe(int intervalMs) : intervalMs_(intervalMs) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    clock_.start();
    arm();
}

void LatencyProbe::arm() {
    dueNs_ = clock_.nsecsElapsed() + std::int64_t{intervalMs_} * 1'000'000;
    timer_.start(intervalMs_);
}

void LatencyProbe::tick() {
    const std::int64_t late = clock_.nsecsElapsed() - dueNs_;
    lateUs_.push_back(std::max<std::int64_t>(0, late / 1000));
    // Armed again only after the record is made, so one long stall counts as one late tick.
    arm();
}

std::string LatencyProbe::summary() const {
    std::vector<std::int64_t> v = lateUs_;
    std::sort(v.begin(), v.end());
    // The index is q times the count, rounded down and capped at the last: of 10 samples, 0.50
    // takes v[5] and 0.99 takes v[9].
    auto at = [&](double q) {
        if (v.empty()) return std::int64_t{0};
        return v[std::min(v.size() - 1,
                          static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    };
    std::ostringstream out;
    out << "lat_n=" << v.size() << " lat_p50_us=" << at(0.50) << " lat_p99_us=" << at(0.99)
        << " lat_max_us=" << (v.empty() ? 0 : v.back());
    return out.str();
}

long residentKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        // Drops the rest of the line, so the next word read is a key again.
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

}  // namespace qb::e2e
