#pragma once
// One whole node on the simulation platform, with its folders in memory: the application
// folder with a voice clip, a share folder with a few files, an empty download folder.

#include <map>
#include <memory>
#include <string>

#include "fuzz/memfilesystem.h"
#include "node/node.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simnetwork.h"
#include "sim/platform/simrecorder.h"
#include "sim/platform/simtimers.h"
#include "sim/platform/simview.h"
#include "sim/platform/wiretap.h"

namespace qb::fuzz {

class FuzzHost {
public:
    static constexpr const char* appFolder = "/qb/app";
    static constexpr const char* shareFolder = "/qb/share";
    static constexpr const char* downloadFolder = "/qb/down";

    // share and app: file name to bytes, put in the share and application folders before
    // the node starts.
    FuzzHost(sim::SimNetwork& network, sim::SimTimers& timers, sim::SimClock& clock,
             sim::SimScheduler& scheduler, std::string ip, const std::string& name,
             const std::map<std::string, std::string>& share,
             const std::map<std::string, std::string>& app = {});
    FuzzHost(const FuzzHost&) = delete;
    FuzzHost& operator=(const FuzzHost&) = delete;

    core::NodeState& st() { return node->state(); }
    const core::NodeState& st() const { return node->state(); }
    core::MainForm& form() { return node->frmMain(); }
    // The slot of the connection with the host at ip that is not closed; 0 when none.
    int slotWith(const std::string& ip) const;
    // Selects the top-level tree entry of the peer at ip (the newest, should there be more);
    // clears the selection when there is none.
    void selectPeer(const std::string& ip);

    const std::string ip;
    sim::WireTap net;  // keeps nothing: its watchers take what they need
    sim::SimView view;
    MemFileSystem files;
    sim::SimRecorder recorder;
    std::unique_ptr<node::Node> node;
};

}  // namespace qb::fuzz
