// The node's counters are 16-bit: slot numbers stop at 8191, and nothing wraps.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "sim/rawpeer.h"
#include "sim/simworld.h"

namespace qb::sim {
namespace {

// A flood of connections, each opened and closed at once, all within one check time: every
// one holds its slot until its check has run, so the slots run out.
TEST(Limits, SlotsStopAtTheLastSlotNumber) {
    SimWorld world;
    SimNode& ann = world.add("Ann");
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int n = 0; n <= core::slotCountMax; ++n) {
        const std::string ip =
            "10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
        flood.push_back(std::make_unique<RawPeer>(world.network, ip));
        flood.back()->connect(ann.ip());
    }
    world.run(5);
    // While they hold every slot, an outgoing connect fails at once and is not counted.
    ann.node.cmdConnect_Click("10.0.0.2");
    EXPECT_EQ(ann.lastLine(), "Failed to connect.");
    EXPECT_EQ(ann.state().openCount, core::slotCountMax);
    for (auto& peer : flood) peer->close();
    world.run(5);

    EXPECT_EQ(ann.state().slotCount, core::slotCountMax);
    EXPECT_EQ(ann.state().lstNodes.size(), 4u * core::slotCountMax);
    EXPECT_EQ(ann.counter(), "Connections open: " + std::to_string(core::slotCountMax));
    // The one beyond the last slot was not taken: it saw no connection, the node no line.
    EXPECT_NE(flood.back()->state(), platform::kStateConnected);
    EXPECT_FALSE(flood.back()->closedByPeer());
    const std::string last = flood.back()->ip();
    for (const std::string& line : ann.texts()) EXPECT_EQ(line.find(last), std::string::npos);
    // Their slots are free at once; their counts wait for their checks.
    ann.node.cmdConnect_Click("10.0.0.2");
    EXPECT_EQ(ann.lastLine(), "Connecting to IP 10.0.0.2.");
    EXPECT_EQ(ann.state().openCount, core::slotCountMax + 1);

    // Every check fails, the outgoing one's last, the counter comes back to 0, and the slots
    // serve again.
    world.run(SimWorld::handshakeMs);
    const auto& lines = ann.texts();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3],
              "Connection " + std::to_string(core::slotCountMax) + " Failed.");
    EXPECT_EQ(lines[lines.size() - 2],
              "The connection to 10.0.0.2 failed: no answer within the time allowed.");
    EXPECT_EQ(lines.back(), "Connection 1 Failed.");
    EXPECT_EQ(ann.counter(), "Connections open: 0");
    SimNode& bob = world.add("Bob");
    world.connect(ann, bob);
    EXPECT_EQ(ann.tree(), "Bob");
    EXPECT_EQ(ann.state().lstNodes.at(2), "1");
    EXPECT_EQ(ann.state().slotCount, core::slotCountMax);
}

}  // namespace
}  // namespace qb::sim
