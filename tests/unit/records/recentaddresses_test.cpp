// The connect box's recent addresses: newest first, each once, at most so many, kept in a
// file of their own across a restart; the preferences file keeps its records as they were.

#include "records/recentaddresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/records/recordsnode.h"

namespace qb::recordstest {
namespace {

using Lines = std::vector<std::string>;

class RecentAddressesTest : public ::testing::Test {
protected:
    void SetUp() override { n.start(); }
    void connectTo(const std::string& typed) {
        n.connect().txtConnection = typed;
        n.node->cmdConnectTo_Click();
        n.run();
    }
    const Lines& recent() { return n.connect().recentAddresses.items(); }
    RecordsNode n;
};

TEST_F(RecentAddressesTest, NewestFirstEachOnceAndKeptAcrossARestart) {
    const std::string preferencesBefore = n.read("preferences.cfg");
    EXPECT_TRUE(recent().empty());
    connectTo("10.0.0.7");
    connectTo(" 10.0.0.8:2002 ");  // as typed, without the blanks
    connectTo("10.0.0.7");         // again: to the top, once
    connectTo("");                 // nothing typed: nothing kept
    EXPECT_EQ(recent(), (Lines{"10.0.0.7", "10.0.0.8:2002"}));
    EXPECT_EQ(n.read("preferences.cfg"), preferencesBefore);

    n.start();
    EXPECT_EQ(recent(), (Lines{"10.0.0.7", "10.0.0.8:2002"}));
    EXPECT_EQ(n.read(records::recentAddressesFileName), "\"10.0.0.7\"\r\n\"10.0.0.8:2002\"\r\n");
}

TEST_F(RecentAddressesTest, AtMostSoManyAreKeptAndTheOldestGoes) {
    Lines typed;
    for (std::size_t i = 0; i <= records::recentAddressesMax; ++i)
        typed.push_back("10.0.1." + std::to_string(i));
    for (const auto& a : typed) connectTo(a);
    ASSERT_EQ(recent().size(), records::recentAddressesMax);
    EXPECT_EQ(recent().front(), typed.back());
    EXPECT_EQ(recent().back(), typed[1]) << "the first one went";
    n.start();
    EXPECT_EQ(recent().size(), records::recentAddressesMax);
    EXPECT_EQ(recent().front(), typed.back());
}

TEST_F(RecentAddressesTest, AFileWrittenByHandIsReadOnceAndOneNotWrittenIsSaid) {
    // A file written by hand: an address twice and an empty one are taken once and not.
    n.put(records::recentAddressesFileName, "\"10.0.0.9\"\r\n\"\"\r\n\"10.0.0.9\"\r\n");
    n.start();
    EXPECT_EQ(recent(), Lines{"10.0.0.9"});
    // A folder where the file goes: the list holds the address until the program ends.
    std::filesystem::remove(n.app / records::recentAddressesFileName);
    std::filesystem::create_directory(n.app / records::recentAddressesFileName);
    connectTo("10.0.0.10");
    EXPECT_EQ(recent(), (Lines{"10.0.0.10", "10.0.0.9"}));
    EXPECT_NE(n.form().statusMessage.get().find("The recent addresses could not be saved"),
              std::string::npos);
}

}  // namespace
}  // namespace qb::recordstest
