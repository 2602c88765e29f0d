#include "core/admission.h"

#include <gtest/gtest.h>

#include <string>

namespace qb::core {
namespace {

// How many of n connections from one address, opened at atMs, are taken.
int admitted(Admission& a, const std::string& address, int n, std::int64_t atMs) {
    int taken = 0;
    for (int i = 0; i < n; ++i) taken += a.admit(address, atMs);
    return taken;
}

TEST(Admission, EachAddressOpensOnlySoManyConnectionsASecond) {
    Admission a;
    EXPECT_EQ(admitted(a, "10.0.0.1", 80, 5'000), acceptsPerAddressPerSecond);
    // Another address has a second of its own.
    EXPECT_EQ(admitted(a, "10.0.0.2", 1, 5'000), 1);
    // The second is counted from the first connection of it, not by the wall clock.
    EXPECT_EQ(admitted(a, "10.0.0.1", 1, 5'999), 0);
    EXPECT_EQ(admitted(a, "10.0.0.1", 80, 6'000), acceptsPerAddressPerSecond);
}

TEST(Admission, OnlyAFewConnectionsOfOneAddressWaitUnintroduced) {
    Admission a;
    for (int i = 0; i < unintroducedPerAddressMax; ++i) {
        ASSERT_TRUE(a.admit("10.0.0.1", 0));
        a.waiting("10.0.0.1");
    }
    EXPECT_FALSE(a.admit("10.0.0.1", 0));
    EXPECT_TRUE(a.admit("10.0.0.2", 0));
    // One introduces itself (or goes): room for the next.
    a.done("10.0.0.1");
    EXPECT_TRUE(a.admit("10.0.0.1", 0));
    for (int i = 0; i < unintroducedPerAddressMax; ++i) a.done("10.0.0.1");
    a.done("10.0.0.1");  // more than were waiting: harmless
    EXPECT_EQ(a.waitingAddresses(), 0u);
}

TEST(Admission, TheRateTableKeepsItsBoundAndLetsFinishedSecondsGo) {
    Admission a;
    for (std::size_t i = 0; i < rateAddressesMax; ++i)
        ASSERT_TRUE(a.admit("10." + std::to_string(i / 256) + ".0." + std::to_string(i % 256), 0));
    EXPECT_EQ(a.rateAddresses(), rateAddressesMax);
    // Within the same second the table is full and the newcomer goes untracked.
    EXPECT_EQ(admitted(a, "192.168.0.1", 80, 500), 80);
    EXPECT_EQ(a.rateAddresses(), rateAddressesMax);
    // Once their second is over, the old addresses go and the newcomer is counted again.
    EXPECT_EQ(admitted(a, "192.168.0.1", 80, 1'000), acceptsPerAddressPerSecond);
    EXPECT_EQ(a.rateAddresses(), 1u);
}

}  // namespace
}  // namespace qb::core
