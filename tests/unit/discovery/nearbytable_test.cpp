// The table of nodes nearby: its bounds, and when a node leaves it.

#include "discovery/nearbytable.h"

#include <gtest/gtest.h>

#include <string>

namespace qb::discovery {
namespace {

using Source = NearbyTable::Source;
constexpr std::int64_t ageMs = 90000;

Announcement node(int n) {
    char id[17];
    std::snprintf(id, sizeof id, "%016x", n);
    return {id, "node " + std::to_string(n), 2001, {1}, ""};
}

std::string host(int n) {
    return "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

TEST(NearbyTable, OneRowPerNodeWhicheverWayItIsHeard) {
    NearbyTable t;
    EXPECT_EQ(t.heard(node(1), host(1), Source::Announcement, 0), NearbyTable::Change::Added);
    EXPECT_EQ(t.heard(node(1), host(1), Source::DnsSd, 10), NearbyTable::Change::None);
    Announcement renamed = node(1);
    renamed.name = "renamed";
    EXPECT_EQ(t.heard(renamed, host(1), Source::Announcement, 20), NearbyTable::Change::Updated);
    ASSERT_EQ(t.nodes().size(), 1u);
    EXPECT_TRUE(t.nodes()[0].announced);
    EXPECT_TRUE(t.nodes()[0].published);
    EXPECT_EQ(t.nodes()[0].facts.name, "renamed");
}

TEST(NearbyTable, OneAddressClaimingManyIdsOnlyReplacesItsOwnRows) {
    NearbyTable t;
    t.heard(node(0), host(0), Source::Announcement, 0);
    for (int i = 1; i <= 100000; ++i) t.heard(node(i), host(1), Source::Announcement, i);
    ASSERT_EQ(t.nodes().size(), 1 + NearbyTable::nodesPerAddressMax);
    EXPECT_EQ(t.nodes()[0].facts, node(0));
    // The newest claims are kept.
    EXPECT_EQ(t.nodes().back().facts, node(100000));
}

TEST(NearbyTable, NodesMovingToOneAddressStillGetOnlyItsShare) {
    NearbyTable t;
    for (int i = 0; i < 10; ++i) t.heard(node(i), host(i), Source::Announcement, i);
    // Each heard again from host 0 (a sender repeating others' IDs).
    for (int i = 1; i < 10; ++i) t.heard(node(i), host(0), Source::Announcement, 100 + i);
    ASSERT_EQ(t.nodes().size(), NearbyTable::nodesPerAddressMax);
    for (const auto& row : t.nodes()) EXPECT_EQ(row.address, host(0));
    EXPECT_EQ(t.nodes().back().facts, node(9));
}

TEST(NearbyTable, AFullTableGivesWayToTheNewestByDroppingTheOldest) {
    NearbyTable t;
    const int n = static_cast<int>(NearbyTable::nodesMax);
    for (int i = 0; i < n + 10; ++i) t.heard(node(i), host(i), Source::Announcement, i);
    ASSERT_EQ(t.nodes().size(), NearbyTable::nodesMax);
    for (const auto& row : t.nodes()) EXPECT_GE(row.heardMs, 10);
}

TEST(NearbyTable, ANodeNotHeardForTheAgeGoesUnlessDnsSdStillHasIt) {
    NearbyTable t;
    t.heard(node(1), host(1), Source::Announcement, 0);
    t.heard(node(2), host(2), Source::Announcement, 30000);
    t.heard(node(3), host(3), Source::DnsSd, 0);
    EXPECT_EQ(t.nextExpiryMs(ageMs), ageMs);
    EXPECT_FALSE(t.expire(ageMs - 1, ageMs));
    EXPECT_TRUE(t.expire(ageMs, ageMs));
    ASSERT_EQ(t.nodes().size(), 2u);
    EXPECT_EQ(t.nextExpiryMs(ageMs), 30000 + ageMs);
    EXPECT_TRUE(t.expire(30000 + ageMs, ageMs));
    ASSERT_EQ(t.nodes().size(), 1u);
    EXPECT_EQ(t.nodes()[0].facts, node(3));
    EXPECT_FALSE(t.nextExpiryMs(ageMs));
    // DNS-SD lets it go: nothing else has it.
    EXPECT_TRUE(t.unpublished(node(3).nodeId, 1'000'000, ageMs));
    EXPECT_TRUE(t.nodes().empty());
}

TEST(NearbyTable, ANodeDnsSdLetsGoStaysWhileItsAnnouncementsCome) {
    NearbyTable t;
    t.heard(node(1), host(1), Source::DnsSd, 0);
    t.heard(node(1), host(1), Source::Announcement, 1000);
    EXPECT_FALSE(t.unpublished(node(1).nodeId, 2000, ageMs));
    EXPECT_EQ(t.nodes().size(), 1u);
    EXPECT_TRUE(t.expire(1000 + ageMs, ageMs));
    EXPECT_FALSE(t.unpublished("ffffffffffffffff", 0, ageMs));
}

}  // namespace
}  // namespace qb::discovery
