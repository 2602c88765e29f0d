#pragma once
// One node on the simulated network with the real file system, and a peer played by hand on
// the same network: the peer's messages reach the node's logic as they would over a socket,
// and the node's answers come back whole. Virtual time: the quiet time that ends a listing
// costs nothing real, so what is measured is the logic's own work.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "node/node.h"
#include "platform/qt/qtfilesystem.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simnetwork.h"
#include "sim/platform/simrecorder.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"
#include "sim/platform/simview.h"

namespace qb::bench {

class SharingHost {
public:
    SharingHost();
    ~SharingHost();
    SharingHost(const SharingHost&) = delete;
    SharingHost& operator=(const SharingHost&) = delete;

    // Fills the node's share folder with these (empty) files and reads it again.
    void share(const std::vector<std::string>& names);
    const std::filesystem::path& shareFolder() const { return share_; }
    node::Node& node() { return *node_; }

    // The peer sends message; events run until done() holds. False when it never does.
    bool exchange(const std::string& message, const std::function<bool()>& done);
    // What reached the peer since the last take, one entry per read.
    std::vector<std::string> take();
    bool peerGot() const { return !inbox_.empty(); }
    // Moves virtual time on, running whatever falls due.
    void wait(std::int64_t ms) { scheduler_.runFor(ms); }

private:
    std::filesystem::path root_, share_;
    sim::SimClock clock_;
    sim::SimScheduler scheduler_{clock_};
    sim::SimNetwork network_{scheduler_, 1};
    sim::SimTimers timers_{scheduler_};
    sim::SimView view_{&scheduler_};
    platform::qt::QtFileSystem files_;
    sim::SimRecorder recorder_{&scheduler_};
    std::unique_ptr<platform::Network> nodeNet_, peerNet_;
    std::unique_ptr<node::Node> node_;
    std::unique_ptr<platform::Socket> peer_;
    std::vector<std::string> inbox_;
};

// Names as a share folder holds them: mostly plain, some with spaces, digits that look like
// numbers, "null", long ones and UTF-8; never a comma, which no listing can carry.
std::vector<std::string> fileNames(std::size_t count);

}  // namespace qb::bench
