// Nodes nearby on a simulated link: how they find each other, how often they speak, and what
// they do with what others send.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "discovery/discovery.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simdatagrams.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"

namespace qb::discovery {
namespace {

struct Host {
    Host(sim::SimLan& lan, sim::SimTimers& timers, sim::SimClock& clock, int n)
        : address("10.0.0." + std::to_string(n)),
          id(std::string(15, '0') + std::to_string(n)),
          socket(lan, address),
          discovery({timers, clock, &socket, nullptr, form,
                     [this] {
                         return Announcement{id, name, port, {1}, ""};
                     },
                     [this](const std::string& a, int p) {
                         return connected.count(a + ":" + std::to_string(p)) > 0;
                     },
                     [this](const std::string& t) { connects.push_back(t); },
                     [this](const std::string& l) { notes.push_back(l); }}) {}

    std::vector<std::string> rows() const { return form.lstNearby.items(); }

    std::string address, id, name = "Host";
    int port = 2001;
    std::map<std::string, bool> connected;
    std::vector<std::string> connects, notes;
    sim::SimDatagramSocket socket;
    NearbyForm form;
    Discovery discovery;
};

struct Lan : ::testing::Test {
    Host& host(int n) {
        hosts.push_back(std::make_unique<Host>(lan, timers, clock, n));
        hosts.back()->name = "Host " + std::to_string(n);
        return *hosts.back();
    }
    // Datagrams each address sent, by kind: 'a' announcements, 'q' queries.
    int sent(const std::string& from, char kind) {
        return static_cast<int>(std::count(log[from].begin(), log[from].end(), kind));
    }
    void SetUp() override {
        lan.onSent = [this](const std::string& from, const std::string& to, const std::string& b) {
            // Each datagram goes to the group and to the broadcast address: counted once.
            if (to == "group" && b.size() > 5) log[from] += b[5] == 1 ? 'a' : 'q';
        };
    }

    sim::SimClock clock;
    sim::SimScheduler scheduler{clock};
    sim::SimTimers timers{scheduler};
    sim::SimLan lan{scheduler};
    std::map<std::string, std::string> log;
    std::vector<std::unique_ptr<Host>> hosts;
};

TEST_F(Lan, NodesStartedAtOnceListEachOtherAndNotThemselves) {
    Host &a = host(1), &b = host(2), &c = host(3);
    for (Host* h : {&a, &b, &c}) h->discovery.start();
    scheduler.runFor(500);
    EXPECT_EQ(a.rows(),
              (std::vector<std::string>{"Host 2\t10.0.0.2:2001\t", "Host 3\t10.0.0.3:2001\t"}));
    EXPECT_EQ(b.rows().size(), 2u);
    EXPECT_EQ(c.rows().size(), 2u);
    // A connection made marks its row; a row connects through the ordinary path.
    a.connected["10.0.0.3:2001"] = true;
    a.discovery.connectionsChanged();
    scheduler.runFor(500);
    EXPECT_EQ(a.rows()[1], "Host 3\t10.0.0.3:2001\tconnected");
    a.discovery.lstNearby_DblClick(0);
    a.discovery.lstNearby_DblClick(7);
    EXPECT_EQ(a.connects, (std::vector<std::string>{"10.0.0.2:2001"}));
}

TEST_F(Lan, ANodeThatLeavesIsGoneWithinThreePeriods) {
    Host &a = host(1), &b = host(2);
    a.discovery.start();
    b.discovery.start();
    scheduler.runFor(1000);
    ASSERT_EQ(a.rows().size(), 1u);
    b.discovery.stop();
    scheduler.runFor(maxAgeMs - periodMs);
    EXPECT_EQ(a.rows().size(), 1u);
    scheduler.runFor(periodMs + listDelayMs + 1);
    EXPECT_TRUE(a.rows().empty());
}

TEST_F(Lan, QueriesAreAnsweredButNeverMoreThanOnceAGap) {
    Host& a = host(1);
    a.discovery.start();
    scheduler.runFor(5000);
    EXPECT_EQ(sent(a.address, 'q'), 1);
    EXPECT_EQ(sent(a.address, 'a'), 1);
    // A query every 3 ms for 3 s from someone else: one answer at once, then one each time
    // the gap has passed.
    for (int i = 0; i < 1000; ++i) {
        lan.inject(encodeQuery("fffffffffffffff0"), "10.0.0.9", "group");
        scheduler.runFor(3);
    }
    scheduler.runFor(1000);
    EXPECT_EQ(sent(a.address, 'a'), 1 + 4);
    // Its own query, heard back, asks nothing.
    lan.inject(encodeQuery(a.id), a.address, "group");
    scheduler.runFor(2000);
    EXPECT_EQ(sent(a.address, 'a'), 5);
    // The period (the first at 30 s from the start): one announcement each, no more.
    scheduler.runFor(periodMs * 3 - 11000);
    EXPECT_EQ(sent(a.address, 'a'), 5 + 3);
    EXPECT_TRUE(a.rows().empty());
}

TEST_F(Lan, ANameChangedIsHeardSoonAndAtMostOnceAGap) {
    Host &a = host(1), &b = host(2);
    a.discovery.start();
    b.discovery.start();
    scheduler.runFor(3000);
    const int before = sent(a.address, 'a');
    for (const char* n : {"Ann", "Anna", "Annie"}) {
        a.name = n;
        a.discovery.selfChanged();
    }
    // The first change goes at once, the last when the gap has passed; the one between is
    // never sent.
    scheduler.runFor(sendGapMs + listDelayMs + 10);
    EXPECT_EQ(sent(a.address, 'a'), before + 2);
    EXPECT_EQ(b.rows(), (std::vector<std::string>{"Annie\t10.0.0.1:2001\t"}));
}

TEST_F(Lan, TurnedOffTheNodeSendsNothingAndAnswersNothing) {
    Host &a = host(1), &b = host(2);
    a.form.chkDiscovery = 0;
    a.discovery.start();
    b.discovery.start();
    scheduler.runFor(2 * periodMs);
    EXPECT_EQ(sent(a.address, 'a') + sent(a.address, 'q'), 0);
    EXPECT_FALSE(a.socket.isOpen());
    EXPECT_TRUE(b.rows().empty());
    // Turned on, it is heard; turned off again, it goes silent at once and forgets the others.
    a.form.chkDiscovery = 1;
    scheduler.runFor(1000);
    EXPECT_EQ(b.rows().size(), 1u);
    EXPECT_EQ(a.rows().size(), 1u);
    a.form.chkDiscovery = 0;
    const int sentBefore = sent(a.address, 'a');
    scheduler.runFor(2 * periodMs);
    EXPECT_EQ(sent(a.address, 'a'), sentBefore);
    EXPECT_TRUE(a.rows().empty());
}

TEST_F(Lan, AloneForAMinuteTheWindowSaysWhatUsuallyBlocksIt) {
    Host& a = host(1);
    a.discovery.start();
    scheduler.runFor(quietHintMs - 1);
    EXPECT_EQ(a.form.lblNearbyHint.get(), "");
    scheduler.runFor(1);
    EXPECT_NE(a.form.lblNearbyHint.get().find("UDP port 2001"), std::string::npos);
    EXPECT_NE(a.form.lblNearbyHint.get().find("keeps its clients apart"), std::string::npos);
    Host& b = host(2);
    b.discovery.start();
    scheduler.runFor(1000);
    EXPECT_EQ(a.form.lblNearbyHint.get(), "");
}

TEST_F(Lan, APortThatCannotBeHadIsSaidAndTheInterfacesAreFollowed) {
    Host& a = host(1);
    a.socket.portTaken = true;
    a.discovery.start();
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_NE(a.notes[0].find("UDP port 2001"), std::string::npos);
    a.socket.portTaken = false;
    // Only an interface this host does not have: nothing goes to the group.
    a.form.txtDiscoveryInterfaces = "wlan7";
    scheduler.runFor(1000);
    EXPECT_TRUE(a.socket.isOpen());
    EXPECT_EQ(sent(a.address, 'a'), 0);
    a.form.txtDiscoveryInterfaces = "wlan7, sim0";
    scheduler.runFor(1000);
    EXPECT_EQ(sent(a.address, 'a'), 1);
}

TEST_F(Lan, AFloodOfMadeUpNodesLeavesTheTableBoundedAndTheRealOnesListed) {
    Host &a = host(1), &b = host(2);
    a.discovery.start();
    b.discovery.start();
    scheduler.runFor(1000);
    for (int i = 0; i < 20000; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "%016x", i + 100);
        const std::string from =
            "10.0." + std::to_string(1 + i % 200) + "." + std::to_string(i % 7);
        lan.inject(encodeAnnouncement({id, "fake", 2001, {}, ""}), from, "group");
        if (i % 1000 == 0) lan.inject(std::string(i % 1200, '\x01'), from, "group");
    }
    scheduler.runFor(1000);
    EXPECT_LE(a.discovery.table().nodes().size(), NearbyTable::nodesMax);
    EXPECT_EQ(a.rows().size(), a.discovery.table().nodes().size());
    // The real node comes back at its next announcement at the latest.
    scheduler.runFor(periodMs);
    const auto rows = a.rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Host 2\t10.0.0.2:2001\t"), rows.end());
}

}  // namespace
}  // namespace qb::discovery
