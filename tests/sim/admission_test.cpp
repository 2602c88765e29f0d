// Connections that never introduce themselves, crowds from one address and connect-close churn:
// the node closes the silent ones after a wait, refuses what one address opens beyond its
// share before doing any work for it, and churn leaves its tables as they were.

#include "core/admission.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/connections.h"
#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A bare connection to Ann that notes when Ann closes it.
struct Stranger {
    std::unique_ptr<platform::Socket> socket;
    std::shared_ptr<bool> closedByAnn = std::make_shared<bool>(false);
    int state() const { return socket->state(); }
};

class Crowds : public ::testing::Test {
protected:
    void SetUp() override { w.connect(bob, ann); }

    Stranger stranger(const std::string& ip) {
        if (!hosts.count(ip)) hosts[ip] = w.network.host(ip);
        Stranger s{hosts[ip]->createSocket()};
        s.socket->onClose = [flag = s.closedByAnn] { *flag = true; };
        s.socket->connect(ann.ip, ann.st().connectionPort);
        return s;
    }
    void settle(std::int64_t ms) {
        w.runUntil([] { return false; }, ms);
    }
    const core::Admission& admission() { return ann.node->connections().admission(); }

    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann");
    Host& bob = w.addHost("10.0.0.2", "Bob");
    std::map<std::string, std::unique_ptr<platform::Network>> hosts;
};

TEST_F(Crowds, AConnectionThatNeverIntroducesItselfGoesAfterTheWait) {
    struct Case {
        const char* what;
        int introducesAfterCheckMs;  // < 0: never
        bool stays;
    };
    const Case cases[] = {
        {"never", -1, false},
        {"at once", 0, true},
        {"late, still within the wait", core::introductionWaitMs - 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int open = ann.st().openCount;
        const auto lines = ann.transcript().size();
        Stranger s = stranger("10.0.3.1");
        settle(core::connectionCheckMs + 50);
        ASSERT_EQ(s.state(), platform::kStateConnected);
        EXPECT_EQ(ann.st().openCount, open + 1);
        if (c.introducesAfterCheckMs >= 0) {
            settle(c.introducesAfterCheckMs);
            s.socket->sendData("myInfo,Visitor,10.0.3.1,no,0,null");
        }
        settle(core::introductionWaitMs + 1000);
        EXPECT_EQ(*s.closedByAnn, !c.stays);
        EXPECT_EQ(ann.st().openCount, open + (c.stays ? 1 : 0));
        EXPECT_EQ(contains(ann.transcript().substr(lines), " Failed."), !c.stays);
        s.socket->close();
        w.run();
        EXPECT_EQ(ann.st().openCount, open);
    }
    EXPECT_EQ(admission().waitingAddresses(), 0u);
    // Bob introduced himself long ago and is never touched by the wait.
    EXPECT_EQ(ann.slotOf("Bob"), 1);
    EXPECT_EQ(ann.st().slotState(1), platform::kStateConnected);
}

TEST_F(Crowds, OneAddressKeepsOnlyAFewConnectionsWaitingUnintroduced) {
    std::vector<Stranger> silent;
    for (int i = 0; i < core::unintroducedPerAddressMax; ++i)
        silent.push_back(stranger("10.0.4.1"));
    settle(50);
    const int open = ann.st().openCount;
    const int slots = ann.st().slotCount;
    const auto lines = ann.transcript().size();
    // The next from that address is refused at once: no slot, no count, no line.
    Stranger refused = stranger("10.0.4.1");
    settle(50);
    EXPECT_EQ(refused.state(), platform::kStateError);
    EXPECT_EQ(ann.st().openCount, open);
    EXPECT_EQ(ann.st().slotCount, slots);
    EXPECT_EQ(ann.transcript().substr(lines), "");
    // Another address is not held back by them.
    Stranger other = stranger("10.0.4.2");
    settle(50);
    EXPECT_EQ(other.state(), platform::kStateConnected);
    // Once one of them introduces itself, the address may wait with another.
    settle(core::connectionCheckMs);
    silent[0].socket->sendData("myInfo,Visitor,10.0.4.1,no,0,null");
    settle(50);
    Stranger next = stranger("10.0.4.1");
    settle(50);
    EXPECT_EQ(next.state(), platform::kStateConnected);
}

TEST_F(Crowds, IntroducedPeersFromOneAddressAreNotLimited) {
    std::vector<Stranger> peers;
    const int n = 2 * core::unintroducedPerAddressMax;
    for (int i = 0; i < n; ++i) {
        peers.push_back(stranger("10.0.5.1"));
        settle(core::connectionCheckMs + 50);
        peers.back().socket->sendData("myInfo,V" + std::to_string(i) + ",10.0.5.1,no,0,null");
        settle(50);
    }
    settle(core::introductionWaitMs + 1000);
    for (const Stranger& p : peers) EXPECT_EQ(p.state(), platform::kStateConnected);
    EXPECT_EQ(ann.st().openCount, 1 + n);
}

TEST_F(Crowds, OneAddressOpensOnlySoManyConnectionsASecond) {
    // Connect and close again at once, so that none of them waits for an introduction.
    auto churn = [&](const std::string& ip, int n) {
        int connected = 0;
        for (int i = 0; i < n; ++i) {
            Stranger s = stranger(ip);
            settle(5);
            connected += s.state() == platform::kStateConnected;
            s.socket->close();
            settle(5);
        }
        return connected;
    };
    EXPECT_EQ(churn("10.0.6.1", core::acceptsPerAddressPerSecond + 30),
              core::acceptsPerAddressPerSecond);
    EXPECT_EQ(churn("10.0.6.2", 1), 1);
    settle(1000);
    EXPECT_EQ(churn("10.0.6.1", 1), 1);
    w.run();
    EXPECT_EQ(ann.st().openCount, 1);
}

TEST_F(Crowds, AConnectionGoneBeforeItsCheckFreesItsSlotAtOnceAndTheCheckSparesTheNext) {
    const int open = ann.st().openCount;
    Stranger scanner = stranger("10.0.7.1");
    settle(5);
    scanner.socket->close();
    settle(5);
    // The scanner's count waits for its check; its slot takes the next connection at once.
    EXPECT_EQ(ann.st().openCount, open + 1);
    Stranger next = stranger("10.0.7.2");
    settle(5);
    ASSERT_EQ(next.state(), platform::kStateConnected);
    EXPECT_EQ(ann.st().slotCount, 2);
    const auto lines = ann.transcript().size();
    // The scanner's check tells of its failure and gives its count back; the newcomer's own
    // check, a little later, greets it on the same slot.
    settle(core::connectionCheckMs - 5);
    EXPECT_TRUE(contains(ann.transcript().substr(lines), "Connection 2 Failed."));
    EXPECT_EQ(ann.st().openCount, open + 1);
    EXPECT_EQ(next.state(), platform::kStateConnected);
    next.socket->sendData("myInfo,Next,10.0.7.2,no,0,null");
    settle(100);
    EXPECT_EQ(ann.slotOf("Next"), 2);
    EXPECT_EQ(next.state(), platform::kStateConnected);
    EXPECT_FALSE(*next.closedByAnn);
}

TEST_F(Crowds, ConnectCloseChurnLeavesTablesSlotsAndCountersAsTheyWere) {
    // Warm up: the slots churn needs at its peak exist before the first look.
    int accepted = 0;
    auto cycle = [&](int i) {
        // Spread over addresses, each well within its rate; every fourth is gone before
        // the check, the others just after it, having said nothing.
        Stranger s = stranger("10.1." + std::to_string(i % 4) + "." + std::to_string(1 + i % 200));
        settle(i % 4 == 0 ? 5 : core::connectionCheckMs + 5);
        accepted += s.state() == platform::kStateConnected;
        s.socket->close();
        settle(5);
    };
    for (int i = 0; i < 1000; ++i) cycle(i);
    w.run();
    const auto& st = ann.st();
    const int slots = st.slotCount;
    const auto nodes = st.lstNodes;
    const auto tree = ann.form().tvwConnects.entries().size();
    const int open = st.openCount;
    const std::size_t events = w.scheduler.pending();

    const int cycles = 100'000;
    accepted = 0;
    for (int i = 0; i < cycles; ++i) cycle(i);
    w.run();
    EXPECT_EQ(accepted, cycles);
    EXPECT_EQ(st.slotCount, slots);
    EXPECT_EQ(st.lstNodes, nodes);
    EXPECT_EQ(ann.form().tvwConnects.entries().size(), tree);
    EXPECT_EQ(st.openCount, open);
    // Three or four lines an attempt: the transcript keeps the newest within its bound.
    EXPECT_LE(ann.form().txtOutput.text().size(), core::Transcript::transcriptBytesMax);
    EXPECT_EQ(w.scheduler.pending(), events);
    EXPECT_EQ(admission().waitingAddresses(), 0u);
    EXPECT_LE(admission().rateAddresses(), core::rateAddressesMax);
    for (int s = 2; s <= st.slotCount; ++s) {
        EXPECT_EQ(st.slotState(s), platform::kStateClosed) << s;
        EXPECT_EQ(ann.node->transport().bufferedBytes(s), 0u) << s;
        EXPECT_EQ(ann.node->transport().queuedBytes(s), 0u) << s;
    }
    EXPECT_EQ(st.slotState(1), platform::kStateConnected);
}

}  // namespace
}  // namespace qb::sharingtest
