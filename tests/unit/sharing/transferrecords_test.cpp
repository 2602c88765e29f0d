// The transfer records on their own: speed and time left, the order of states, the limit on
// how many are kept, and the lines the transcript gets for a transfer that ends without its
// file.

#include "sharing/transferrecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qb::sharing {
namespace {

// Time stands still until a test adds to now, so speeds and times left come out as exact numbers.
class SteppedClock : public platform::Clock {
public:
    std::int64_t nowMs() const override { return now; }
    std::string shortDate() const override { return "12/21/26"; }
    std::string longTime() const override { return "3:45:12 PM"; }
    std::int64_t now = 5'000;
};

using State = TransferRecord::State;
using Direction = TransferRecord::Direction;
using Change = TransferRecords::Change;

class Records : public ::testing::Test {
protected:
    // Every call uses the same peer and direction, so two calls with one name look like two tries
    // at the same transfer, which is what resume looks for.
    int download(const std::string& name = "a.bin") {
        return records.begin(name, "Bob", Direction::Download, false, 1, State::Running);
    }
    // Declared before records, which is built from it and reads the time through it later; members
    // are constructed in this order.
    SteppedClock clock;
    TransferRecords records{clock};
};

TEST_F(Records, SpeedAndTimeLeftCountFromTheStartWithOrWithoutASize) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> total;
        std::int64_t bytes, afterMs;
        double speed;
        std::optional<std::int64_t> leftMs;
        std::int64_t kept = 0;  // a download continued after these bytes, which count no speed
    };
    // Speed is the new bytes over the time since the start, and time left is the missing bytes
    // over that speed. In the last case 6,000 of 10,000 bytes were kept and 2,000 came in 1,000
    // ms: 2,000 bytes a second, with 2,000 still to come, so 1,000 ms. More bytes than the size
    // said gives 0 left, not a negative time, and a speed of 0 gives no time left.
    const std::vector<Case> cases = {
        {"no size: speed only", std::nullopt, 4'000, 2'000, 2'000.0, std::nullopt},
        {"half of a known size", 8'000, 4'000, 2'000, 2'000.0, 2'000},
        {"all of it arrived", 4'000, 4'000, 1'000, 4'000.0, 0},
        {"more than the size said", 1'000, 4'000, 1'000, 4'000.0, 0},
        {"nothing yet", 8'000, 0, 1'000, 0.0, std::nullopt},
        {"no time has passed", 8'000, 100, 0, 0.0, std::nullopt},
        {"continued after a part kept", 10'000, 2'000, 1'000, 2'000.0, 1'000, 6'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int id = download();
        if (c.total) records.setTotal(id, *c.total);
        // The id may be used on after this call because the earlier a.bin rows are all still
        // running; a failed one would have taken this row over.
        if (c.kept > 0) records.resume(id, c.kept);
        records.progress(id, static_cast<std::size_t>(c.bytes));
        clock.now += c.afterMs;
        const TransferRecord& r = *records.find(id);
        EXPECT_DOUBLE_EQ(r.bytesPerSecond(clock.now), c.speed);
        EXPECT_EQ(r.timeLeftMs(clock.now), c.leftMs);
    }
}

TEST_F(Records, AWaitingTransferCountsItsSpeedFromWhenItRunsAndAnEndedOneStandsStill) {
    const int id = records.begin("a.bin", "Bob", Direction::Download, false, 1, State::Waiting);
    // Had the speed counted from begin, the 3,000 bytes below would be spread over 11 seconds,
    // about 273 a second, instead of the one second since run.
    clock.now += 10'000;  // the peer took its time to answer
    EXPECT_DOUBLE_EQ(records.find(id)->bytesPerSecond(clock.now), 0.0);
    records.run(id);
    records.progress(id, 3'000);
    clock.now += 1'000;
    EXPECT_DOUBLE_EQ(records.totalBytesPerSecond(), 3'000.0);
    EXPECT_EQ(records.runningCount(), 1);
    records.finish(id, "/down/a.bin");
    // If time went on counting after the end, the speed would sink to 3,000 bytes over 6 seconds,
    // or 500. The record keeps 3,000, while the total over all transfers leaves it out.
    clock.now += 5'000;
    const TransferRecord& r = *records.find(id);
    EXPECT_EQ(r.state, State::Done);
    EXPECT_EQ(r.savedPath, "/down/a.bin");
    EXPECT_DOUBLE_EQ(r.bytesPerSecond(clock.now), 3'000.0);
    EXPECT_EQ(records.runningCount(), 0);
    EXPECT_DOUBLE_EQ(records.totalBytesPerSecond(), 0.0);
}

TEST_F(Records, TheFirstEndIsTheOneThatStays) {
    std::vector<std::pair<Change, int>> changes;
    // Set before the download begins, so that the list below starts with Added.
    records.onChange([&](Change c, int id) { changes.emplace_back(c, id); });
    const int id = download();
    records.fail(id, "the peer left");
    // From here on each call meets a record that has already ended: it must change no field and
    // send no notice, so a late finish can't turn a failure into a success.
    records.finish(id, "/down/a.bin");
    records.cancel(id);
    records.progress(id, 10);
    const TransferRecord& r = *records.find(id);
    EXPECT_EQ(r.state, State::Failed);
    EXPECT_EQ(r.reason, "the peer left");
    EXPECT_EQ(r.bytes, 0);
    EXPECT_EQ(r.savedPath, "");
    EXPECT_EQ(changes,
              (std::vector<std::pair<Change, int>>{{Change::Added, id}, {Change::Ended, id}}));
}

TEST_F(Records, ClearTakesOnlyTheEndedAway) {
    const int done = download("done.bin");
    const int running = download("running.bin");
    // Begun last and then cleared, so its id is beyond that of the row left. Ids counted on from
    // the remaining rows could give it out again.
    const int cancelled = download("cancelled.bin");
    records.finish(done);
    records.cancel(cancelled);
    records.clearEnded();
    ASSERT_EQ(records.records().size(), 1u);
    EXPECT_EQ(records.records()[0].id, running);
    EXPECT_EQ(records.find(done), nullptr);
    // Ids are never given twice, also after a clear.
    EXPECT_GT(download(), cancelled);
}

TEST_F(Records, PastTheLimitTheOldestEndedGoesFirst) {
    // The oldest row, but still running: the younger ended one must go before it. Once no ended
    // row is left, even this running one is dropped, so a caller holding an id must be ready for
    // find to return null.
    const int first = download("first.bin");
    const int ended = download("ended.bin");
    records.finish(ended);
    while (records.records().size() < transferRecordsMax) download();
    const int next = download("next.bin");
    EXPECT_EQ(records.records().size(), transferRecordsMax);
    EXPECT_EQ(records.find(ended), nullptr);
    EXPECT_NE(records.find(first), nullptr);
    EXPECT_NE(records.find(next), nullptr);
    // With none ended, the oldest of all goes: the limit holds.
    download();
    EXPECT_EQ(records.records().size(), transferRecordsMax);
    EXPECT_EQ(records.find(first), nullptr);
}

TEST_F(Records, TheTranscriptLineSaysWhatEndedAndWhy) {
    struct Case {
        Direction direction;
        bool clip;
        bool cancelled;
        const char* line;
    };
    // A clip's line leaves out the file name, and a cancelled transfer's line gives no reason.
    const std::vector<Case> cases = {
        {Direction::Download, false, false,
         "The download of a.bin from Bob failed: the peer left."},
        {Direction::Upload, false, false, "The upload of a.bin to Bob failed: the peer left."},
        {Direction::Download, true, false, "The voice clip from Bob failed: the peer left."},
        {Direction::Upload, true, false, "The voice clip to Bob failed: the peer left."},
        {Direction::Download, false, true, "The download of a.bin from Bob was cancelled."},
        {Direction::Upload, false, true, "The upload of a.bin to Bob was cancelled."},
    };
    for (const Case& c : cases) {
        const int id = records.begin("a.bin", "Bob", c.direction, c.clip, 1, State::Running);
        if (c.cancelled)
            records.cancel(id);
        else
            records.fail(id, "the peer left");
        EXPECT_EQ(TransferRecords::endLine(*records.find(id)), c.line);
    }
}

TEST_F(Records, ATransferThatFailedOrWasCancelledShowsNoSpeed) {
    // Only these two ends clear the speed; a finished transfer keeps the one it had.
    const std::vector<std::pair<const char*, std::function<void(int)>>> ends = {
        {"failed", [&](int id) { records.fail(id, "the peer left"); }},
        {"cancelled", [&](int id) { records.cancel(id); }},
    };
    for (const auto& [what, end] : ends) {
        SCOPED_TRACE(what);
        const int id = download();
        records.progress(id, 4'800'000);
        clock.now += 1'000;
        // Shows that there was a speed to lose, 4,800,000 bytes in one second, so the zero below
        // comes from the end itself.
        ASSERT_GT(records.find(id)->bytesPerSecond(clock.now), 0.0);
        end(id);
        EXPECT_DOUBLE_EQ(records.find(id)->bytesPerSecond(clock.now), 0.0);
        EXPECT_EQ(records.find(id)->timeLeftMs(clock.now), std::nullopt);
    }
}

TEST_F(Records, AContinuedTransferGoesOnInTheRowOfTheTryThatWasCutOff) {
    std::vector<std::pair<Change, int>> changes;
    const int first = download("a.bin");
    // Begun between the two tries of a.bin, so the order of rows at the end tells whether the
    // first row was kept or the newer one moved up.
    const int other = download("b.bin");
    records.progress(first, 3'000);
    records.fail(first, "the peer left");
    // The user asked again; the new try begins a row, and continues the first's bytes.
    const int again = download("a.bin");
    // Set only after the new try has begun, so its Added notice is not in the list.
    records.onChange([&](Change c, int id) { changes.emplace_back(c, id); });
    // The new row is merged into the failed one and its id is gone. Callers must go on with the id
    // returned here, not with the one begin gave them.
    EXPECT_EQ(records.resume(again, 3'000), first);
    EXPECT_EQ(records.find(again), nullptr);
    const TransferRecord& r = *records.find(first);
    EXPECT_EQ(r.state, State::Running);
    EXPECT_EQ(r.resumedAt, 3'000);
    EXPECT_EQ(r.reason, "");
    EXPECT_EQ(r.endMs, 0);
    EXPECT_EQ(r.history, std::vector<std::string>{"Failed at 3.0 kB: the peer left"});
    // The row that goes is told of first, then the one that lives on, which changes by Progress
    // and not by a second Added.
    EXPECT_EQ(changes, (std::vector<std::pair<Change, int>>{{Change::Cleared, again},
                                                            {Change::Progress, first}}));
    // Ids stay in order: the row keeps its place among the others.
    ASSERT_EQ(records.records().size(), 2u);
    EXPECT_EQ(records.records()[0].id, first);
    EXPECT_EQ(records.records()[1].id, other);

    // Cut off once more and continued again: both earlier ends are kept, oldest first.
    records.progress(first, 2'000);
    // Progress after a resume counts on top of the part kept: 3,000 and 2,000 bytes make the 5.0
    // kB in the history.
    records.fail(first, "the link went quiet");
    const int third = download("a.bin");
    EXPECT_EQ(records.resume(third, 5'000), first);
    EXPECT_EQ(records.find(first)->history,
              (std::vector<std::string>{"Failed at 3.0 kB: the peer left",
                                        "Failed at 5.0 kB: the link went quiet"}));
}

TEST_F(Records, AContinuedTransferWithoutAnEarlierTryOfItsOwnKeepsItsRow) {
    // Each of the three earlier rows misses one condition for being continued: this one did not
    // fail, the next has another peer, and the last goes the other way.
    const int done = download("a.bin");
    records.finish(done, "/down/a.bin");  // done, not cut off
    const int fromAnn =
        records.begin("a.bin", "Ann", Direction::Download, false, 2, State::Running);
    records.fail(fromAnn, "the peer left");  // another peer's
    const int upload = records.begin("a.bin", "Bob", Direction::Upload, false, 1, State::Running);
    records.fail(upload, "the peer left");  // the other way
    const int id = download("a.bin");
    // Getting its own id back means that nothing was merged, so all four rows stay and the history
    // is empty.
    EXPECT_EQ(records.resume(id, 100), id);
    EXPECT_EQ(records.records().size(), 4u);
    EXPECT_TRUE(records.find(id)->history.empty());
}

}  // namespace
}  // namespace qb::sharing
