// Every entry of the activity log, added at its event on nodes that really connect, drop,
// close and move files, each only while logging is on and its box is ticked.

#include <gtest/gtest.h>

#include <algorithm>

#include "sharingworld.h"

namespace qb::sharingtest {
namespace {

using Lines = std::vector<std::string>;

class Logging : public ::testing::Test {
protected:
    void SetUp() override {
        w.clock.setShortDate("5/27/01");
        w.clock.setLongTime("3:45:12 PM");
    }
    // Logging started on h with the given boxes ticked; the list then holds only what follows.
    static void startLogging(Host& h, int transfers, int ips, int time) {
        h.form().ChkTransfers = transfers;
        h.form().ChkIPs = ips;
        h.form().ChkTime = time;
        h.node->Command6_Click();
        h.form().lstLogging.clear();
    }
    // The file is listed on Ann's page, picked and asked for.
    void download(Host& h, Host& from, const std::string& name) {
        h.select(from.form().txtName.get());
        h.node->Command1_Click();
        w.run();
        auto& list = h.form().lstFiles;
        const auto& items = list.items();
        const auto it = std::find(items.begin(), items.end(), name);
        ASSERT_NE(it, items.end());
        list.select(static_cast<int>(it - items.begin()));
        h.node->cmdRequestFile_Click();
        w.run();
    }
    World w;
    Host& ann = w.addHost("10.0.0.1", "Ann");
    Host& bob = w.addHost("10.0.0.2", "Bob");
};

TEST_F(Logging, ConnectionsAreLoggedByNameAndTimeAsTheBoxesSay) {
    struct Case {
        const char* what;
        int ips, time;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"both boxes",
         1,
         1,
         {"Ann(10.0.0.1) Connected.", "3:45:12 PM", "Ann disconnected.", "3:45:12 PM"}},
        {"the time alone", 0, 1, {"3:45:12 PM", "3:45:12 PM"}},
        {"the names alone", 1, 0, {"Ann(10.0.0.1) Connected.", "Ann disconnected."}},
        {"neither", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startLogging(bob, 0, c.ips, c.time);
        w.connect(ann, bob);
        // Ann drops Bob: for Bob the peer has closed the connection.
        ann.select("Bob");
        ann.node->cmdDrop_Click();
        w.run();
        EXPECT_EQ(bob.form().lstLogging.items(), c.lines);
    }
}

TEST_F(Logging, TheDropIsLoggedOnTheDroppingSide) {
    startLogging(ann, 0, 1, 1);
    w.connect(ann, bob);
    ann.form().lstLogging.clear();
    ann.select("Bob");
    ann.node->cmdDrop_Click();
    w.run();
    EXPECT_EQ(ann.form().lstLogging.items(), (Lines{"Bob was dropped.", "3:45:12 PM"}));
}

TEST_F(Logging, NothingButTheUploadIsLoggedWhileLoggingIsOff) {
    ann.form().ChkTransfers = 1;
    ann.form().ChkIPs = 1;
    ann.form().ChkTime = 1;
    bob.form().ChkTransfers = 1;
    bob.form().ChkIPs = 1;
    bob.form().ChkTime = 1;
    bob.form().ChkUpload = 1;
    w.connect(ann, bob);
    bob.put("share", "a.txt", "bytes");
    download(ann, bob, "a.txt");
    ann.put("share", "up.txt", "up");
    ann.select("Bob");
    ann.form().File3.select(ann.form().File3.count() - 1);
    ann.node->cmdUpload_Click();
    w.run();
    EXPECT_TRUE(ann.form().lstLogging.items().empty());
    EXPECT_EQ(bob.form().lstLogging.items(), Lines{"up.txt is being uploaded from Ann"});
}

TEST_F(Logging, TransfersAreLoggedOnBothSides) {
    w.connect(ann, bob);
    startLogging(ann, 1, 0, 0);
    startLogging(bob, 1, 0, 0);
    bob.put("share", "a.txt", "bytes");
    download(ann, bob, "a.txt");
    EXPECT_EQ(ann.form().lstLogging.items(),
              (Lines{"File a.txtrequested...", "Getting a.txt from Bob.",
                     "File successfully downloaded from Bob."}));
    EXPECT_EQ(bob.form().lstLogging.items(), Lines{"File sent."});

    // Unticked, the same download adds nothing.
    ann.form().ChkTransfers = 0;
    bob.form().ChkTransfers = 0;
    download(ann, bob, "a.txt");
    EXPECT_EQ(ann.form().lstLogging.count(), 3);
    EXPECT_EQ(bob.form().lstLogging.count(), 1);
}

}  // namespace
}  // namespace qb::sharingtest
