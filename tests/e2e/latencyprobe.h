#pragma once
// How late the event loop serves a timer: a single-shot timer is armed again and again, and
// each time it fires the delay past its due time is kept. A busy loop shows as late ticks.

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

namespace qb::e2e {

class LatencyProbe {
public:
    explicit LatencyProbe(int intervalMs);

    // "lat_n=.. lat_p50_us=.. lat_p99_us=.. lat_max_us=..", over the ticks since the last reset.
    std::string summary() const;
    void reset() { lateUs_.clear(); }

private:
    void arm();
    void tick();

    int intervalMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::int64_t dueNs_ = 0;
    std::vector<std::int64_t> lateUs_;
};

// The resident memory of this process, in KiB (0 where it cannot be read).
long residentKb();

}  // namespace qb::e2e
