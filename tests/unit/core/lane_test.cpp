// The lane's frames: a message per frame however the bytes arrive, and the rules a frame must
// keep.

#include "core/lane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qb::core {
namespace {

using Messages = std::vector<std::string>;

TEST(LaneReader, FindsEveryMessageWhateverPiecesTheBytesComeIn) {
    // The explicit length of 4 keeps the zero byte in the message; without it the literal would
    // end there.
    const Messages sent = {"print,a,b", "moreFile,3," + std::string("\0\x01,\xff", 4),
                           "welcome,qblane1", std::string(5000, 'z')};
    std::string stream;
    for (const auto& m : sent) stream += laneFrame(m);
    // Pieces of 1 and 3 split the four length bytes, 4 ends exactly after the first length, 7
    // drifts across lengths and messages, and the last hands over every frame in one call.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7}, stream.size()}) {
        SCOPED_TRACE(piece);
        LaneReader reader;
        Messages got;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(reader.feed(std::string_view(stream).substr(at, piece), got));
        EXPECT_EQ(got, sent);
        EXPECT_EQ(reader.bufferedBytes(), 0u);
    }
}

// Frames a read holds whole are handed out where they lie in it; a frame that spans reads comes
// from the reader's own room, whole and unchanged while the next frame begins to fill the other
// room, until the reader settles.
TEST(LaneReader, WholeFramesAreReadWhereTheyLie) {
    const std::string a = "moreFile,2," + std::string(70'000, 'a');
    const std::string b = "moreFile,2," + std::string(100, 'b');
    const std::string c = "print,c";
    const std::string stream = laneFrame(a) + laneFrame(b) + laneFrame(c);
    const std::size_t cut = 1000, secondCut = stream.size() - 3;
    const std::string first = stream.substr(0, cut), second = stream.substr(cut, secondCut - cut),
                      third = stream.substr(secondCut);
    const auto within = [](std::string_view v, const std::string& in) {
        return v.data() >= in.data() && v.data() + v.size() <= in.data() + in.size();
    };
    LaneReader reader;
    std::vector<std::string_view> got;
    ASSERT_TRUE(reader.feed(first, got));
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(reader.feed(second, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], a);
    EXPECT_FALSE(within(got[0], second));  // it spanned two reads
    EXPECT_EQ(got[1], b);
    EXPECT_TRUE(within(got[1], second));
    EXPECT_EQ(reader.bufferedBytes(), laneFrame(c).size() - 3);
    reader.settle();
    got.clear();
    ASSERT_TRUE(reader.feed(third, got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], c);
    EXPECT_EQ(reader.bufferedBytes(), 0u);
}

TEST(LaneReader, AFrameThatBreaksTheRulesStopsTheReading) {
    struct Case {
        std::string bytes;
        std::string error;
    };
    // The length is sent most significant byte first: 00 40 00 01 is 0x400001, or 4194305, one
    // above the limit. Four ff bytes would turn negative if the length were read as signed.
    const Case cases[] = {
        {std::string(4, '\0'), "an empty frame"},
        {std::string("\x00\x40\x00\x01", 4),
         "a frame of 4194305 bytes, more than the 4194304 allowed"},
        {std::string("\xff\xff\xff\xff", 4),
         "a frame of 4294967295 bytes, more than the 4194304 allowed"},
    };
    // Whole, and a byte at a time: a length that arrives in pieces is judged once it is whole.
    for (const Case& c : cases)
        for (const bool bytewise : {false, true}) {
            SCOPED_TRACE(bytewise);
            LaneReader reader;
            Messages got;
            const std::string stream =
                laneFrame("print,before") + c.bytes + laneFrame("print,after");
            bool ok = true;
            for (std::size_t at = 0; ok && at < stream.size(); at += bytewise ? 1 : stream.size())
                ok = reader.feed(std::string_view(stream).substr(at, bytewise ? 1 : stream.size()),
                                 got);
            EXPECT_FALSE(ok);
            // The message ahead of the bad frame is delivered even when both arrive in the one
            // call that returns false, so got can hold new messages after a failure.
            EXPECT_EQ(got, Messages{"print,before"});
            EXPECT_EQ(reader.error(), c.error);
            // The failure lasts: a correct frame is refused too, and none of it is buffered.
            EXPECT_FALSE(reader.feed(laneFrame("print,later"), got));
            EXPECT_EQ(got.size(), 1u);
            EXPECT_EQ(reader.bufferedBytes(), 0u);
        }
}

TEST(LaneReader, AFrameOfTheGreatestLengthIsRead) {
    LaneReader reader;
    Messages got;
    const std::string big(laneFrameBytesMax, 'q');
    const std::string frame = laneFrame(big);
    ASSERT_TRUE(reader.feed(frame.substr(0, frame.size() - 1), got));
    EXPECT_TRUE(got.empty());
    // The count includes the four length bytes, so what waits here is the message's size plus
    // three.
    EXPECT_EQ(reader.bufferedBytes(), frame.size() - 1);
    ASSERT_TRUE(reader.feed(frame.substr(frame.size() - 1), got));
    EXPECT_EQ(got, Messages{big});
}

}  // namespace
}  // namespace qb::core
