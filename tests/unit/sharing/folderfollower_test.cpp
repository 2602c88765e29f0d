// Following a folder: many changes close together are one refresh, after the settle time; a
// folder followed again is not watched twice; the folder let go tells nothing any more; a
// system that tells nothing costs nothing.

#include "sharing/folderfollower.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sim/platform/simclock.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"
#include "sim/platform/stdfilesystem.h"

namespace qb::sharing {
namespace {

// Folders whose changes the test tells by hand; only those in watchable can be watched.
class TellingFiles : public sim::StdFileSystem {
public:
    std::unique_ptr<platform::FolderWatch> watchFolder(const std::string& folder) override {
        if (!watchable) return nullptr;
        ++watchesMade[folder];
        auto w = std::make_unique<platform::FolderWatch>();
        live[folder] = w.get();
        return w;
    }
    void change(const std::string& folder) {
        if (auto* w = live[folder]; w && w->onChange) w->onChange();
    }
    bool watchable = true;
    std::map<std::string, int> watchesMade;
    // The last watch made per folder; the test lets go only what the follower let go.
    std::map<std::string, platform::FolderWatch*> live;
};

class Following : public ::testing::Test {
protected:
    sim::SimClock clock;
    sim::SimScheduler scheduler{clock};
    sim::SimTimers timers{scheduler};
    TellingFiles files;
    int refreshes = 0;
    FolderFollower follower{files, timers, [this] { ++refreshes; }};
};

TEST_F(Following, ChangesCloseTogetherAreOneRefreshAfterTheSettleTime) {
    follower.follow("/share");
    ASSERT_TRUE(follower.watching());
    for (int i = 0; i < 50; ++i) files.change("/share");  // a copy of many files
    scheduler.runFor(FolderFollower::settleMs - 1);
    EXPECT_EQ(refreshes, 0);
    scheduler.runFor(1);
    EXPECT_EQ(refreshes, 1);
    // A later change is a refresh of its own.
    files.change("/share");
    scheduler.runFor(FolderFollower::settleMs);
    EXPECT_EQ(refreshes, 2);
}

TEST_F(Following, TheSameFolderIsWatchedOnceAndAnotherOneTakesItsPlace) {
    follower.follow("/share");
    follower.follow("/share");
    EXPECT_EQ(files.watchesMade["/share"], 1);
    files.change("/share");
    // Moved on before the refresh came: the old folder's change is not refreshed for.
    follower.follow("/other");
    files.live["/share"] = nullptr;  // let go by the follower
    scheduler.runFor(FolderFollower::settleMs);
    EXPECT_EQ(refreshes, 0);
    files.change("/other");
    scheduler.runFor(FolderFollower::settleMs);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(follower.folder(), "/other");
}

TEST_F(Following, NoFolderOrASystemThatTellsNothingWatchesNothing) {
    follower.follow("");
    EXPECT_FALSE(follower.watching());
    files.watchable = false;
    follower.follow("/share");
    EXPECT_FALSE(follower.watching());
    scheduler.runFor(FolderFollower::settleMs);
    EXPECT_EQ(refreshes, 0);
}

}  // namespace
}  // namespace qb::sharing
