#pragma once
// The node under fuzz and the peers around it, on one simulated network and clock. The node
// is Ann; the fuzzer plays the peer at peerIP through a raw socket, byte by byte, and Ann's
// user acts between its reads. After every step the node's invariants are checked; any
// breach, a storm of events or a node that no longer answers aborts with a message.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/expect.h"
#include "fuzz/fuzzhost.h"
#include "fuzz/script.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simnetwork.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"

namespace qb::fuzz {

class FuzzWorld {
public:
    static constexpr const char* nodeIP = "10.0.0.1";
    static constexpr const char* peerIP = "10.0.0.2";
    static constexpr const char* probeIP = "10.0.0.3";
    static constexpr const char* scannerIP = "10.0.0.4";
    // A run of virtual time that handles more events than this has found a storm.
    static constexpr std::size_t eventsPerRunMax = 200'000;

    // What Ann's user can do, as numbered in the fuzz input.
    enum Action : int {
        Reconnect,    // the raw peer closes (if it is connected) and connects again
        RequestFile,  // picks entry arg of the peer's listing and asks for it
        UploadFile,   // offers entry arg of the share folder to the peer
        Chat,         // sends a chat line
        DropPeer,     // drops the peer
        SearchFiles,  // searches for "txt"
        ListPeer,     // asks the peer for its listing
        Settings,     // share option and upload permission from the bits of arg
        SendClip,     // sends the voice clip to the peer
        Scan,         // another host connects and closes again after arg ms
    };

    FuzzWorld();
    FuzzWorld(const FuzzWorld&) = delete;
    FuzzWorld& operator=(const FuzzWorld&) = delete;

    // The raw peer connects to Ann; returns once both ends are connected.
    void connectPeer();
    // The raw peer introduces itself and switches to the lane: what it sends next is framed.
    void peerOnLane();
    // Plays one step of a fuzz input.
    void play(const Step& step);
    void act(int action, int arg);
    // Runs ms of virtual time; the clock ends exactly ms later.
    void run(std::int64_t ms);
    // The node's invariants; a breach aborts.
    void check() const;
    // The peer goes, every timer runs out, a probe peer connects, introduces itself and chats,
    // and goes too: the node must have answered it and be back at rest.
    void finish();

    sim::SimClock clock;
    sim::SimScheduler scheduler{clock};
    sim::SimNetwork network{scheduler, 1};
    sim::SimTimers timers{scheduler};
    FuzzHost ann;

private:
    std::unique_ptr<platform::Network> peerNet_, probeNet_, scannerNet_;
    std::unique_ptr<platform::Socket> peer_;
    int connections_ = 0;  // every connection made to Ann, to bound her slots
    // Ann's own start-up writes her settings; what is written after that, peers caused.
    std::size_t startupWrites_ = 0, startupSaves_ = 0;
};

}  // namespace qb::fuzz
