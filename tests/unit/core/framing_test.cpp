/*
 * Tests both halves of message framing: an Assembler that finds where messages end in a stream
 * without separators, and a Sender that spaces messages so those ends can be found. Time is a
 * plain number handed to feed, send, poll and answered, so no test waits for a clock, and finished
 * messages are appended to the caller's vector. Most tests run tables of cases: ends the grammar
 * proves, ends only quiet gives, open file numbers, stalls, limits. The property test joins the
 * halves, passing random traffic through a Sender, a link that cuts and delays it, and an
 * Assembler.
 */
#include "core/framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qb::core {
namespace {

using Messages = std::vector<std::string>;

// The file numbers a test declares open, in each direction. The assembler takes it by pointer, so
// each test declares it before its assembler and it outlives that.
struct OpenFiles : Expectations {
    std::set<int> sending;
    std::set<int> receiving;
    bool isOpenForSending(int f) const override { return sending.count(f) != 0; }
    bool isOpenForReceiving(int f) const override { return receiving.count(f) != 0; }
};

// File bytes that look like everything the grammar cares about.
std::string chunkOf(std::size_t size, char salt = 0) {
    // The explicit length keeps the zero bytes; without it the string would end at the first of
    // them, after four characters. Commas, line ends, null and whole verbs inside make a chunk
    // that is cut by its content, not by its length, fail the comparison.
    static const std::string pattern("a,\r\n\0\xff,null,sendFile,2\r,print,\n\0\0,7", 34);
    std::string chunk;
    // A salt of 0x55 turns 'a' (0x61) into '4' (0x34) and ',' (0x2c) into 'y' (0x79). No byte of
    // the pattern becomes a comma, so a salted chunk holds no verb followed by its comma, which
    // the stall tests rely on.
    for (std::size_t i = 0; i < size; ++i) chunk += static_cast<char>(pattern[i % 34] ^ salt);
    return chunk;
}

// Nothing is put between the messages, so the assembler gets no help in finding where one ends.
std::string join(const Messages& messages) {
    std::string stream;
    for (const auto& m : messages) stream += m;
    return stream;
}

// Compares without printing whole file chunks.
void expectSame(const Messages& want, const Messages& got) {
    // The counts must match before the loop indexes both lists. A failed ASSERT leaves only this
    // helper: the calling test goes on with its next step, and SCOPED_TRACE there tells which case
    // it was.
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(want[i].size(), got[i].size()) << "message " << i;
        ASSERT_TRUE(want[i] == got[i]) << "message " << i << " differs";
    }
}

// Feeds the stream cut at the given points, piece k at time k, then lets it settle.
Messages assemble(std::string_view stream, const std::vector<std::size_t>& cuts,
                  const Expectations* expect = nullptr) {
    // The cuts must ascend, since each piece runs from the last cut to the next; a smaller one
    // would make the unsigned length wrap. The pieces come 1 ms apart, and the last one, after the
    // final cut, comes at t.
    Assembler a(expect);
    Messages out;
    std::size_t from = 0;
    std::int64_t t = 0;
    for (std::size_t cut : cuts) {
        a.feed(stream.substr(from, cut - from), t++, out);
        from = cut;
    }
    a.feed(stream.substr(from), t, out);
    a.poll(t + settleMs, out);
    return out;
}

// Fires the timer of an assembler or a sender up to untilMs, as the event loop does.
template <typename Paced>
void runTimers(Paced& p, std::int64_t untilMs, Messages& out) {
    // Each deadline is polled at its own time, not at untilMs, because a poll may release one
    // message and start the wait of the next. The loop ends when nothing waits or the next
    // deadline lies beyond untilMs.
    while (const auto d = p.deadlineMs()) {
        if (*d > untilMs) return;
        p.poll(*d, out);
        // A poll at the deadline has to move or clear it. Without this check, an object that does
        // neither would keep the loop running for ever.
        if (p.deadlineMs() == d) {
            ADD_FAILURE() << "the deadline came and nothing happened";
            return;
        }
    }
}

struct StreamCase {
    const char* name;
    Messages messages;
    std::size_t provenAtOnce;  // how many leave as soon as the whole stream is in
};

std::vector<StreamCase> streamCases() {
    const std::string chunk = chunkOf(chunkBytes);
    const std::string other = chunkOf(chunkBytes, 0x55);
    return {
        {"fillers", {"requestContacts,null", "requestDir,null", "welcome,null"}, 3},
        {"filler then chat", {"welcome,null", "print,hi, there"}, 1},
        {"myInfo alone", {"myInfo,Ann,192.168.1.20,yes,0,null", "print,hi"}, 1},
        {"myInfo with contacts",
         {"myInfo,Ann,10.0.0.1,no,2,Bob,10.0.0.2,yes,Cy,10.0.0.3,no,null", "welcome,null"},
         2},
        // The closing null is found by the count, not by the first "null" field.
        {"contacts named null",
         {"listOfContacts,0,null", "listOfContacts,1,null,10.0.0.2,null,null", "print,x"},
         2},
        {"search from its start", {"searchFor,rep,Ann,10.0.0.1,null", "print,x"}, 1},
        {"search text and address null",
         {"searchFor,null,Ann,null,Bob,10.0.0.2,null", "welcome,null"},
         2},
        {"names like null", {"searchFor,abc,Ann,10.0.0.1,nul,10.0.0.2,nulx,1.1.1.1,null"}, 1},
        {"found",
         {"fileFound,Update your Quinbarrow*a.txt*b.txt,Bob,10.0.0.2,Ann,10.0.0.1,null", "print,x"},
         1},
        {"found by a node named null",
         {"fileFound,Update your Quinbarrow*null,null,10.0.0.3,Bob,10.0.0.2,Ann,10.0.0.1,null",
          "welcome,null"},
         2},
        {"numbers closed by the next verb", {"setupFile,2,3", "sendFile,2", "fileDone,3"}, 2},
        {"numbers that cannot grow", {"sendFile,21", "fileDone,202", "setupFile,5,100"}, 3},
        {"chunk then sendFile", {"moreFile,3," + chunk, "sendFile,2", "print,x"}, 2},
        {"two chunks", {"moreFile,3," + chunk, "moreFile,4," + other, "fileDone,3"}, 2},
        {"chunk then short chunk", {"moreFile,3," + chunk, "moreFile,3,tail,\r\n"}, 1},
        {"listing last", {"welcome,null", "showFiles,2,a.txt,x,y.txt"}, 1},
    };
}

// The whole stream arrives in one feed without any knowledge of open files, so what leaves at time
// 0 is proven by the bytes alone. In each case at most one message is left, which is why a single
// poll at settleMs empties the buffer and the deadline.
TEST(AssemblerStream, ProvenEndsLeaveAtOnceAndTheRestSettles) {
    for (const auto& c : streamCases()) {
        SCOPED_TRACE(c.name);
        Assembler a;
        Messages out;
        a.feed(join(c.messages), 0, out);
        expectSame(Messages(c.messages.begin(), c.messages.begin() + c.provenAtOnce), out);
        a.poll(settleMs, out);
        expectSame(c.messages, out);
        EXPECT_EQ(a.bufferedBytes(), 0u);
        EXPECT_FALSE(a.deadlineMs());
    }
}

// How TCP splits the bytes must not matter. Each stream is cut once at each inner position, so
// both pieces hold at least a byte, and then fed one byte at a time, all at time 0 so that no
// quiet can end a message early.
TEST(AssemblerStream, SameMessagesWhereverTheStreamIsCut) {
    for (const auto& c : streamCases()) {
        SCOPED_TRACE(c.name);
        const std::string stream = join(c.messages);
        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            expectSame(c.messages, assemble(stream, {cut}));
        }
        Assembler a;
        Messages out;
        for (char byte : stream) a.feed(std::string_view(&byte, 1), 0, out);
        a.poll(settleMs, out);
        expectSame(c.messages, out);
    }
}

TEST(AssemblerSettle, ReleasedAfterExactlySettleMsOfQuiet) {
    // None of these has an end the bytes can prove: free text, unknown verbs, wrong or missing
    // fields, a chunk one byte short, numbers that may still grow. They must come out unchanged,
    // not be dropped or repaired.
    const Messages cases = {
        "print,hello, world",
        "printWelcome,Be nice,\r\nthanks",
        "showFiles,2,a.txt,x,y.txt",
        "requestFile,a.txt",
        "makeFile,2,a.txt",
        "uploadingFile,a.txt",
        "Print,capital verb",
        "no comma at all",
        ",empty verb",
        "welcome,anything",
        "myInfo,Ann,10.0.0.1,yes,0",
        "myInfo,Ann,10.0.0.1,yes,x,null",
        "listOfContacts,18446744073709551616,null",  // wraps to 0 in 64 bits
        "listOfContacts,1,Bob,10.0.0.2,yes,nope",
        "searchFor,abc,null",  // no pair before the null
        "searchFor,abc,Ann,10.0.0.1",
        "moreFile,3,short",
        "moreFile,3," + chunkOf(chunkBytes - 1),
        "sendFile,2",
        "sendFile,x",
        "setupFile,2,3",
        "setupFile,x,3",
        "fileDone,0",
        "sendFile,0000000000000000000000000000002",
    };
    for (const auto& m : cases) {
        SCOPED_TRACE(m.substr(0, 60));
        Assembler a;
        Messages out;
        a.feed(m, 1000, out);
        EXPECT_TRUE(out.empty());
        // Feeding at 1000 instead of 0 shows that the deadline counts from the time of the feed.
        // The polls on both sides of it pin the wait to the millisecond.
        EXPECT_EQ(a.deadlineMs(), 1000 + settleMs);
        a.poll(1000 + settleMs - 1, out);
        EXPECT_TRUE(out.empty());
        a.poll(1000 + settleMs, out);
        expectSame({m}, out);
        EXPECT_FALSE(a.deadlineMs());
    }
}

TEST(AssemblerSettle, QuietCountsFromTheLastByte) {
    Assembler a;
    Messages out;
    a.feed("print,hel", 0, out);
    a.feed("lo", 30, out);
    // The second piece at 30 moves the deadline from settleMs to 30 + settleMs, so the poll at the
    // old deadline must release nothing.
    EXPECT_EQ(a.deadlineMs(), 30 + settleMs);
    a.poll(settleMs, out);
    EXPECT_TRUE(out.empty());
    a.poll(30 + settleMs, out);
    expectSame({"print,hello"}, out);
}

TEST(AssemblerSettle, BytesAfterTheQuietStartTheNextMessageWithoutAPoll) {
    Assembler a;
    Messages out;
    a.feed("print,a", 0, out);
    // The feed looks at the clock before it takes the bytes: at settleMs the quiet of print,a is
    // over, so it leaves and print,b starts a message with its own deadline at 2 * settleMs. An
    // event loop that reads before it runs its timers thus gets the same result.
    a.feed("print,b", settleMs, out);
    expectSame({"print,a"}, out);
    a.poll(2 * settleMs, out);
    expectSame({"print,a", "print,b"}, out);

    // Too soon, the two are one chat line: that is why the sender pauses.
    Assembler b;
    Messages joined;
    // One millisecond less than the quiet and the bytes join. The second feed puts the deadline at
    // 2 * settleMs - 1, so the poll at 2 * settleMs finds a single message.
    b.feed("print,a", 0, joined);
    b.feed("print,b", settleMs - 1, joined);
    b.poll(2 * settleMs, joined);
    expectSame({"print,aprint,b"}, joined);
}

struct ExpectCase {
    std::set<int> sending;
    std::set<int> receiving;
    std::string message;
    bool atOnce;
};

TEST(AssemblerExpectations, OpenFileNumbersEndTheMessage) {
    // A number ends the message at once only if it is open in the direction the verb needs and no
    // longer open number begins with it. With 2 and 23 being sent, sendFile,2 may be the start of
    // sendFile,23 and waits. sendFile asks about files being sent, fileDone about files being
    // received. setupFile,2,25 needs no open file: its last number has no room for another digit.
    const std::vector<ExpectCase> cases = {
        {{2}, {}, "sendFile,2", true},
        {{2, 23}, {}, "sendFile,2", false},
        {{2, 23}, {}, "sendFile,23", true},
        {{2, 200}, {}, "sendFile,2", false},
        {{20}, {}, "sendFile,20", true},
        {{20, 201}, {}, "sendFile,20", false},
        {{}, {2}, "sendFile,2", false},
        {{}, {7}, "fileDone,7", true},
        {{7}, {}, "fileDone,7", false},
        {{7}, {7, 75}, "fileDone,7", false},
        {{2, 3}, {2, 3}, "setupFile,2,3", false},  // 3 is the peer's number
        {{}, {}, "setupFile,2,25", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        OpenFiles files;
        files.sending = c.sending;
        files.receiving = c.receiving;
        // Fed byte by byte, the assembler also sees each shorter number on the way: sendFile,20
        // passes through sendFile,2, which must not leave when only 20 is open.
        for (const bool byteByByte : {false, true}) {
            Assembler a(&files);
            Messages out;
            if (byteByByte) {
                for (char byte : c.message) a.feed(std::string_view(&byte, 1), 0, out);
            } else {
                a.feed(c.message, 0, out);
            }
            EXPECT_EQ(out.size(), c.atOnce ? 1u : 0u);
            a.poll(settleMs, out);
            expectSame({c.message}, out);
        }
    }
}

TEST(AssemblerExpectations, AWaitingNumberTakesTheDigitThatFollows) {
    OpenFiles files;
    files.sending = {2, 23};
    Assembler a(&files);
    Messages out;
    a.feed("sendFile,2", 0, out);
    EXPECT_TRUE(out.empty());
    // The 3 completes 23, which no other open number extends, so sendFile,23 leaves in this feed.
    // The second sendFile,2 stays behind, again possibly the start of 23, and is not in the
    // expected output.
    a.feed("3sendFile,2", 10, out);
    expectSame({"sendFile,23"}, out);
}

// The link stalls inside a chunk (a lost segment waits for its retransmission): the quiet time
// ends the chunk short, and the rest arrives later, alone or run into what the sender said
// next. The rest must join the file it belongs to, never become a message or garbage.
struct StallCase {
    const char* name;
    std::vector<std::string> pieces;  // each after a quiet longer than the settle time
    // What must have come out once the pieces are in and the timers have run. The test of answers
    // run into a message shares this type but feeds one piece only.
    Messages out;
};

TEST(AssemblerStall, TheRestOfAChunkFollowsItAsMoreOfTheSameFile) {
    // File bytes with no verb in them: bytes that begin with one are the next case.
    const std::string c = chunkOf(chunkBytes, 0x55);
    // A rest that arrives after the stall is given this head again, so the receiver sees one more
    // moreFile of file 3 and can append its bytes as usual.
    const std::string head = "moreFile,3,";
    const auto part = [&](std::size_t from, std::size_t size) { return c.substr(from, size); };
    // What the file is given up with: more than its last chunk can take.
    const auto garbled = [&](std::size_t chunk) {
        // With 500 bytes already passed on, this makes chunkBytes - 499 zero bytes, so both pieces
        // together come to chunkBytes + 1.
        return head + std::string(chunkBytes - chunk + 1, '\0');
    };
    // After a short chunk of a file being received, what comes next is taken as its rest up to a
    // step of a known transfer: fileDone,3, sendFile,5 or a chunk of file 4. Plain text settling
    // there is ambiguous, so the garbled piece goes first and the text follows as a message.
    // "fileDo" followed by '4', the first salted byte, stops being a verb and counts as file
    // bytes. File 9 is not being received, so its rest gets no head.
    const std::vector<StallCase> cases = {
        {"a full chunk, then the next",
         {head + part(0, 2000), part(2000, 2064) + head + "tail", "fileDone,3"},
         {head + part(0, 2000), head + part(2000, 2064), head + "tail", "fileDone,3"}},
        {"the last chunk, its rest run into the file's end",
         {head + part(0, 500), part(500, 300) + "fileDone,3"},
         {head + part(0, 500), head + part(500, 300), "fileDone,3"}},
        {"the last chunk, its rest run into answers and the file's end",
         {head + part(0, 500), part(500, 300) + "sendFile,5setupFile,5,9fileDone,3"},
         {head + part(0, 500), head + part(500, 300), "sendFile,5", "setupFile,5,9", "fileDone,3"}},
        {"the last chunk, its rest alone",
         {head + part(0, 500), part(500, 300), "fileDone,3print,hi"},
         {head + part(0, 500), head + part(500, 300), "fileDone,3", "print,hi"}},
        {"two stalls in one chunk",
         {head + part(0, 1000), part(1000, 1000), part(2000, 2064) + "fileDone,3"},
         {head + part(0, 1000), head + part(1000, 1000), head + part(2000, 2064), "fileDone,3"}},
        {"a rest that begins like a verb",
         {head + part(0, 10), "fileDo" + part(0, 50), "fileDone,3"},
         {head + part(0, 10), head + "fileDo" + part(0, 50), "fileDone,3"}},
        {"a whole last chunk",
         {head + part(0, 500), "fileDone,3", "print,hi"},
         {head + part(0, 500), "fileDone,3", "print,hi"}},
        // A chat line there, or the chunk's rest that looks like one? Nothing tells.
        {"a message where the rest may be",
         {head + part(0, 500), "print,hi", "fileDone,3"},
         {head + part(0, 500), garbled(500), "print,hi", "fileDone,3"}},
        {"a chunk of the same file where the rest must be",
         {head + part(0, 500), head + part(0, 10), "fileDone,3"},
         {head + part(0, 500), garbled(500), head + part(0, 10), "fileDone,3"}},
        {"another transfer's steps",
         {head + part(0, 500), "sendFile,5moreFile,4," + c, "fileDone,3"},
         {head + part(0, 500), "sendFile,5", "moreFile,4," + c, "fileDone,3"}},
        {"a file that is not being received",
         {"moreFile,9," + part(0, 500), part(500, 300), "fileDone,9"},
         {"moreFile,9," + part(0, 500), part(500, 300), "fileDone,9"}},
    };
    OpenFiles files;
    // Files 3 and 4 are being received and 5 is being sent; 9 is in neither set, for the last
    // case. Without these the assembler could not tell a transfer's step from file bytes.
    files.receiving = {3, 4};
    files.sending = {5};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        for (const bool byteByByte : {false, true}) {
            Assembler a(&files);
            Messages out;
            std::int64_t t = 0;
            for (const auto& piece : tc.pieces) {
                t += 1000;
                // The timers run before the piece is fed, as they would have during the second of
                // quiet, so the short chunk has already left when its rest arrives.
                runTimers(a, t, out);
                if (byteByByte) {
                    for (char byte : piece) a.feed(std::string_view(&byte, 1), t, out);
                } else {
                    a.feed(piece, t, out);
                }
            }
            // One more quiet second lets the last message settle, such as print,hi or a rest with
            // nothing after it.
            runTimers(a, t + 1000, out);
            expectSame(tc.out, out);
        }
    }
}

// What the grammar shows unfinished, where a stall may well have cut it, waits longer for
// the rest than the usual quiet; a short message cut short is taken as it stands.
TEST(AssemblerStall, AnUnfinishedChunkHeadOrLongListWaitsLonger) {
    // The list promises 100 contacts and stops at 61: its head is 18 bytes and each contact adds
    // 18, so the loop ends at 1116. It is thus long and plainly unfinished, unlike the short
    // myInfo in the table, which also lacks its closing null but waits only settleMs.
    std::string longList = "listOfContacts,100";
    while (longList.size() < 1100) longList += ",Fay,10.0.0.21,yes";
    // A verb without its comma, a chunk head without data and a missing number get the longer
    // wait. Once moreFile,3, has a byte of data, or print its comma, the message could be whole
    // and the usual quiet ends it.
    const std::vector<std::pair<std::string, int>> cases = {
        {"moreF", unfinishedWaitMs},        {"moreFile,3", unfinishedWaitMs},
        {"moreFile,3,", unfinishedWaitMs},  {"moreFile,3,x", settleMs},
        {"prin", unfinishedWaitMs},         {"print,", settleMs},
        {"welcome,nul", unfinishedWaitMs},  {"sendFile,", unfinishedWaitMs},
        {"sendFile,1", unfinishedWaitMs},  // 15 is being sent
        {"fileDone,1", settleMs},  // nothing is being received          {"sendFile,3", settleMs},
        {"setupFile,2,", unfinishedWaitMs}, {"myInfo,Eve,10.0.0.9,yes,0", settleMs},
        {longList, unfinishedWaitMs},
    };
    OpenFiles files;
    files.sending = {15};
    for (const auto& [message, waitMs] : cases) {
        SCOPED_TRACE(message.substr(0, 20));
        Assembler a(&files);
        Messages out;
        a.feed(message, 0, out);
        EXPECT_EQ(a.deadlineMs(), waitMs);
        a.poll(waitMs - 1, out);
        EXPECT_TRUE(out.empty());
        // The longer wait only delays the message. When nothing more comes, it is handed on as it
        // stands instead of being dropped.
        a.poll(waitMs, out);
        expectSame({message}, out);
    }
}

// A node that was stopped or busy reads a step of a transfer run into the message before it.
TEST(AssemblerStall, AnAwaitedAnswerIsCutOutOfTheMessageItRanInto) {
    // A step is cut out only when its number is open in the right direction and is not part of a
    // longer one: with 2 being sent, sendFile,2 is cut out of the text, sendFile,5 and sendFile,25
    // are not. In a chunk, answers count only as an unbroken run up to its end; the y after
    // sendFile,2 shows that those bytes are file data. A chunk needs the comma after its number to
    // be recognised.
    const std::vector<StallCase> cases = {
        {"sendFile at the end", {"print,hisendFile,2"}, {"print,hi", "sendFile,2"}},
        {"sendFile in the middle",
         {"print,hisendFile,2print,x"},
         {"print,hi", "sendFile,2", "print,x"}},
        {"setupFile", {"requestFile,a.txtsetupFile,2,7"}, {"requestFile,a.txt", "setupFile,2,7"}},
        {"a file not being sent", {"print,hisendFile,5"}, {"print,hisendFile,5"}},
        {"a longer number", {"print,hisendFile,25"}, {"print,hisendFile,25"}},
        {"inside a chunk", {"moreFile,3,xsendFile,2y"}, {"moreFile,3,xsendFile,2y"}},
        // Answers are sent at once even after a last chunk: they may end it.
        {"answers at a last chunk's end",
         {"moreFile,3,xysendFile,2setupFile,2,9sendFile,2"},
         {"moreFile,3,xy", "sendFile,2", "setupFile,2,9", "sendFile,2"}},
        {"no answer at a last chunk's end", {"moreFile,3,xsendFile,5"}, {"moreFile,3,xsendFile,5"}},
        {"a chunk", {"print,himoreFile,3,abc"}, {"print,hi", "moreFile,3,abc"}},
        {"a full chunk and more",
         {"print,himoreFile,3," + chunkOf(chunkBytes, 0x55) + "print,x"},
         {"print,hi", "moreFile,3," + chunkOf(chunkBytes, 0x55), "print,x"}},
        {"a file's end", {"print,hifileDone,3"}, {"print,hi", "fileDone,3"}},
        {"a chunk of a file not being received",
         {"print,himoreFile,4,x"},
         {"print,himoreFile,4,x"}},
        {"a chunk's number without its comma", {"print,himoreFile,3"}, {"print,himoreFile,3"}},
    };
    OpenFiles files;
    files.sending = {2};
    files.receiving = {3};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Assembler a(&files);
        Messages out;
        a.feed(tc.pieces[0], 0, out);
        // One message may leave by quiet and the one behind it only after a wait of its own, so
        // the timers run for a full second instead of one poll.
        runTimers(a, 1000, out);
        expectSame(tc.out, out);
    }
}

// A message that never reaches its end: head opens it, and repeat follows until the limit is well
// passed.
struct EndlessCase {
    const char* name;
    std::string head;
    std::string repeat;
};

TEST(AssemblerBounds, EndlessMessageIsDroppedAndTheSlotRecovers) {
    // Each case keeps the assembler waiting for something different: the quiet, a comma, the end
    // of a number, a million contacts or a null where a name would start. The limit has to hold in
    // each of these states, not only for plain text.
    const std::vector<EndlessCase> cases = {
        {"chat", "print,", std::string(1000, 'x')},
        {"no comma", "", std::string(1000, 'v')},
        {"chunk number", "moreFile,", std::string(1000, '7')},
        {"contact list short of its count", "myInfo,a,b,yes,1000000,", "n,10.0.0.1,yes,"},
        {"path without end", "searchFor,abc", ",Ann,10.0.0.1"},
        {"leading zeros", "sendFile,", std::string(1000, '0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool oneFeed : {false, true}) {
            Assembler a;
            Messages out;
            std::string more;
            while (more.size() < 64 * 1024) more += c.repeat;
            // One MiB past the limit, so that the drop happens well before the bytes stop and the
            // assembler has to go on throwing away the rest of the same message.
            const std::size_t total = assemblyBytesMax + 1024 * 1024;
            if (oneFeed) {
                std::string all = c.head;
                while (all.size() < total) all += more;
                a.feed(all, 0, out);
            } else {
                a.feed(c.head, 0, out);
                // fed leaves out the head, so at least total bytes follow it. The buffer is
                // checked after each feed, because the limit must hold all along the way and not
                // just at the end.
                for (std::size_t fed = 0; fed < total; fed += more.size()) {
                    a.feed(more, 0, out);
                    ASSERT_LE(a.bufferedBytes(), assemblyBytesMax);
                }
            }
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(a.discardedMessages(), 1u);
            EXPECT_EQ(a.bufferedBytes(), 0u);
            // Still the same runaway message while it keeps coming, even in proper messages.
            a.feed(more, settleMs - 1, out);
            // Each feed while dropping starts the quiet again. This one comes at 2 * settleMs - 2,
            // just under settleMs after the one before, so dropping ends at 3 * settleMs - 2 and
            // this welcome,null is lost with the rest.
            a.feed("welcome,null", 2 * settleMs - 2, out);
            EXPECT_EQ(a.deadlineMs(), 3 * settleMs - 2);
            a.poll(3 * settleMs - 3, out);
            EXPECT_TRUE(out.empty());
            a.poll(3 * settleMs - 2, out);
            EXPECT_FALSE(a.deadlineMs());
            // The quiet is over, so reading starts afresh: welcome,null leaves by its closing null
            // and print,back settles at 4 * settleMs. The count of dropped messages stays at one
            // although bytes were thrown away in several feeds.
            a.feed("welcome,nullprint,back", 3 * settleMs, out);
            a.poll(4 * settleMs, out);
            expectSame({"welcome,null", "print,back"}, out);
            EXPECT_EQ(a.discardedMessages(), 1u);
        }
    }
}

TEST(AssemblerBounds, MessageOfExactlyTheLimitIsKept) {
    const std::string tail = ",10.0.0.1,yes,0,null";
    for (const std::size_t size : {assemblyBytesMax, assemblyBytesMax + 1}) {
        SCOPED_TRACE(size);
        // One that the quiet ends, one that its closing null ends.
        for (const std::string& head : {std::string("print,"), std::string("myInfo,")}) {
            const bool settles = head == "print,";
            std::string message = head;
            // Filling with x brings the message to exactly size bytes. For myInfo the room for the
            // tail is left out first, so the x bytes become the name and the closing null holds
            // the last byte. With one byte over the limit, even a message whose end arrives with
            // that byte is dropped.
            message.resize(size - (settles ? 0 : tail.size()), 'x');
            if (!settles) message += tail;
            Assembler a;
            Messages out;
            for (std::size_t at = 0; at < message.size(); at += 100000) {
                a.feed(std::string_view(message).substr(at, 100000), 0, out);
            }
            // Only print needs the poll; myInfo has to leave during the feed that brings its
            // closing null.
            if (settles) a.poll(settleMs, out);
            if (size == assemblyBytesMax) {
                expectSame({message}, out);
                EXPECT_EQ(a.discardedMessages(), 0u);
            } else {
                EXPECT_TRUE(out.empty());
                EXPECT_EQ(a.discardedMessages(), 1u);
            }
        }
    }
}

// Random valid traffic: messages paced by a Sender, the stream cut anywhere, the pieces
// delivered with some jitter; the assembler must give back exactly what was sent.
class Traffic {
public:
    // With open files, the numbers in the traffic are drawn from them and short chunks are made
    // too. Without any, numbers come from the whole range and chunks are full ones.
    Traffic(unsigned seed, const std::vector<int>& openFiles) : rng_(seed), open_(openFiles) {}

    // A file's last chunk is followed by its end, as a sender's always is.
    std::string message() {
        // A short chunk of file 17 makes the next message fileDone,17, whatever the random numbers
        // would have chosen. The number is cleared at once, so a single fileDone follows.
        std::string m = afterShortChunk_.empty() ? anyMessage() : "fileDone," + afterShortChunk_;
        afterShortChunk_.clear();
        // The number starts at 9, just after "moreFile,", so this finds the comma behind it. In
        // moreFile,17,abc the comma is at 11 and the size is 15, which leaves 15 - 12 = 3 bytes of
        // data, and the two characters from 9 are the 17. For other verbs the result is not used.
        const auto comma = m.find(',', 9);
        if (m.rfind("moreFile,", 0) == 0 && m.size() - (comma + 1) < chunkBytes)
            afterShortChunk_ = m.substr(9, comma - 9);
        return m;
    }

    std::string anyMessage() {
        // Chunks have two of the sixteen numbers and the unknown verb zap has one; that one stands
        // for messages whose end only quiet can give.
        switch (pick(0, 15)) {
            case 0:
                return "print," + text();
            case 1:
                return "printWelcome," + text();
            case 2:
                return "showFiles,2," + name() + "," + text();
            case 3:
                return "requestFile," + text();
            case 4:
                return "makeFile," + std::to_string(fileNumber()) + "," + text();
            case 5:
                return "uploadingFile," + text();
            case 6: {
                static const char* fillers[] = {"requestContacts,null", "welcome,null",
                                                "requestDir,null"};
                return fillers[pick(0, 2)];
            }
            case 7:
                return "myInfo," + name() + ",10.0.0.1," + (pick(0, 1) ? "yes," : "no,") +
                       contacts();
            case 8:
                return "listOfContacts," + contacts();
            case 9:
                return "searchFor," + name() + pairs() + ",null";
            case 10:
                return "fileFound,Update your Quinbarrow*" + name() + "," + name() + "," + name() +
                       pairs() + ",null";
            case 11:
                return "setupFile," + std::to_string(fileNumber()) + "," +
                       std::to_string(pick(fileNumberMin, fileNumberMax));
            case 12:
                return (pick(0, 1) ? "sendFile," : "fileDone,") + std::to_string(fileNumber());
            case 13:
            case 14: {
                // A last chunk only for a file being received: a sender's answers may run
                // into it, and only a receiver that knows its files tells them apart.
                const bool last = !open_.empty() && pick(0, 1);
                // The upper bound is chunkBytes itself, so a last chunk can also come out full. It
                // is then treated like any other full chunk and no fileDone is forced after it.
                const std::size_t size = last ? pick(1, chunkBytes) : chunkBytes;
                std::string chunk;
                for (std::size_t i = 0; i < size; ++i) chunk += static_cast<char>(pick(0, 255));
                return "moreFile," + std::to_string(fileNumber()) + "," + chunk;
            }
            default:
                return "zap," + text();
        }
    }

    std::size_t pick(std::size_t low, std::size_t high) {
        // Both ends are included. A seed repeats its traffic within one build, but the standard
        // leaves the mapping of this distribution and the order in which the operands of + are
        // evaluated open, so another compiler or library may give other messages for the same
        // seed.
        return std::uniform_int_distribution<std::size_t>(low, high)(rng_);
    }

private:
    int fileNumber() {
        if (open_.empty()) return static_cast<int>(pick(fileNumberMin, fileNumberMax));
        return open_[pick(0, open_.size() - 1)];
    }
    // Names never begin with "null": where a pair may start, those four bytes close a path.
    std::string name() {
        std::string n(1, static_cast<char>('A' + pick(0, 25)));
        // Fourteen characters to choose from and no comma among them, so a name stays one field. A
        // name is one capital and up to eight of these.
        for (std::size_t i = pick(0, 8); i > 0; --i) n += "abcxyz0189.-_ "[pick(0, 13)];
        return n;
    }
    std::string text() {
        // Commas, null and print, inside text must not end or split it. No transfer verb is among
        // the parts: with open files, a sendFile of an open number inside text would rightly be
        // cut out and the comparison would fail.
        static const char* parts[] = {"hi", ",", "\r\n", "null", "7", "print,", " ", "\xff"};
        std::string t;
        for (std::size_t i = pick(0, 6); i > 0; --i) t += parts[pick(0, 7)];
        return t;
    }
    std::string contacts() {
        const std::size_t count = pick(0, 3);
        std::string list = std::to_string(count);
        for (std::size_t i = 0; i < count; ++i) {
            // One contact in four is named null. That is allowed here, unlike in a path, because
            // the count in front says which null closes the list.
            list += "," + (pick(0, 3) ? name() : "null") + ",10.0.0." + std::to_string(i) +
                    (pick(0, 1) ? ",yes" : ",no");
        }
        return list + ",null";
    }
    std::string pairs() {
        std::string p;
        // At least one pair: with none, searchFor,abc,null would have no provable end.
        for (std::size_t i = pick(1, 4); i > 0; --i) p += "," + name() + "," + name();
        return p;
    }

    std::mt19937 rng_;
    std::vector<int> open_;
    std::string afterShortChunk_;  // the number of the file it was the last chunk of
};

// Bytes and their moment, used both for writes leaving the sender and for pieces reaching the
// receiver.
struct Timed {
    std::int64_t atMs;
    std::string bytes;
};

// The sender's schedule for the messages, sent at random moments.
bool isLastChunk(const std::string& m) {
    // Judged by length alone: fewer data bytes than chunkBytes. A last chunk that happens to be
    // full is not counted; its length proves its end, so it holds nothing back.
    return m.rfind("moreFile,", 0) == 0 && m.size() - (m.find(',', 9) + 1) < chunkBytes;
}

std::vector<Timed> paced(Traffic& traffic, const Messages& messages) {
    Sender sender;
    std::vector<Timed> wire;
    std::int64_t t = 0;
    // The peer answers a last chunk once it has read it, sendPauseMs after it went out at the
    // latest: the hold it started ends then, however far the queue has got.
    std::deque<Sender::MessageNumber> queuedChunks;
    std::vector<std::pair<Sender::MessageNumber, std::int64_t>> goneChunks;
    // Notes when each message really leaves. Short chunks leave in the order they were sent, so
    // the one going out now belongs to the number at the front of queuedChunks.
    auto put = [&](std::int64_t at, Messages& out) {
        for (auto& m : out) {
            if (isLastChunk(m)) {
                goneChunks.emplace_back(queuedChunks.front(), at);
                queuedChunks.pop_front();
            }
            wire.push_back({at, std::move(m)});
        }
        out.clear();
    };
    auto answer = [&](std::int64_t at) {
        Messages out;
        // Chunks stay in the list and are answered again on later calls. That does no harm, since
        // an answer ends only the pause of the message that went out last.
        for (const auto& [n, goneMs] : goneChunks)
            if (goneMs + sendPauseMs <= at) sender.answered(n, at, out);
        // put may add to goneChunks, which would invalidate the loop above, so it runs only after
        // the loop is done.
        put(at, out);
    };
    auto drainTo = [&](std::int64_t until) {
        while (const auto d = sender.deadlineMs()) {
            if (*d > until) break;
            answer(*d);
            // An answer that ended a hold has changed the deadline, so the loop looks at the new
            // one first. Only when the deadline still stands is the sender's own timer run.
            if (sender.deadlineMs() != d) continue;
            Messages out;
            runTimers(sender, *d, out);
            put(*d, out);
        }
    };
    for (const auto& m : messages) {
        // Half of the messages go at the same moment as the one before, the others 1 to 100 ms
        // later, so some find the sender free and others have to queue.
        if (traffic.pick(0, 1)) t += static_cast<std::int64_t>(traffic.pick(1, 100));
        drainTo(t);
        answer(t);
        Messages out;
        EXPECT_TRUE(sender.send(m, t, out));
        // The number is queued before put sees the output, because send may already have released
        // this very chunk, and put takes its number from the front.
        if (isLastChunk(m)) queuedChunks.push_back(sender.lastNumber());
        put(t, out);
    }
    // No more messages come, so the time is left open and the queue empties pause by pause.
    drainTo(std::numeric_limits<std::int64_t>::max());
    return wire;
}

// Cuts the stream at random points and wherever the send time changes; each piece arrives
// no earlier than its bytes were sent and within 15 ms of that.
std::vector<Timed> delivered(Traffic& traffic, const std::vector<Timed>& wire) {
    std::vector<Timed> pieces;
    std::int64_t lastMs = 0;
    std::int64_t lastSentMs = 0;
    for (const auto& w : wire) {
        std::size_t from = 0;
        while (from < w.bytes.size()) {
            const std::size_t size =
                traffic.pick(0, 3) ? traffic.pick(1, 40) : traffic.pick(1, 6000);
            const std::size_t take = std::min(size, w.bytes.size() - from);
            // Bytes sent at different times never share a piece. Otherwise a piece dated by its
            // first bytes could carry some that had not been sent yet.
            const bool newSend = pieces.empty() || w.atMs != lastSentMs;
            lastSentMs = w.atMs;
            // The maximum keeps arrivals in order, as TCP does. One write may come 15 ms late and
            // the next on time, so a pause shrinks by up to 15 ms on the way; sendPauseMs has to
            // exceed settleMs by at least that much for the messages to stay apart.
            lastMs = std::max(lastMs, w.atMs + static_cast<std::int64_t>(traffic.pick(0, 15)));
            if (newSend || traffic.pick(0, 1)) {
                pieces.push_back({lastMs, w.bytes.substr(from, take)});
            } else {
                pieces.back().bytes += w.bytes.substr(from, take);  // joined with what came before
            }
            from += take;
        }
    }
    return pieces;
}

TEST(AssemblerProperty, PacedTrafficCutAnywhereComesBackWhole) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const bool withFiles = seed % 2 == 0;
        OpenFiles files;
        std::vector<int> open;
        // 2 begins 25, and 17 and 150 share their first digit, so open numbers that are the start
        // of others come up too. The sets stay the same during the run, even after a fileDone.
        if (withFiles) open = {2, 3, 17, 25, 150};
        for (int f : open) {
            files.sending.insert(f);
            files.receiving.insert(f);
        }
        Traffic traffic(seed, open);
        Messages sent;
        for (int i = 0; i < 150; ++i) sent.push_back(traffic.message());
        const auto wire = paced(traffic, sent);
        Messages onWire;
        for (const auto& w : wire) onWire.push_back(w.bytes);
        // Nothing is lost on the way out; answers may go ahead of what a last chunk holds back.
        Messages sorted = sent, sortedOnWire = onWire;
        std::sort(sorted.begin(), sorted.end());
        std::sort(sortedOnWire.begin(), sortedOnWire.end());
        expectSame(sorted, sortedOnWire);

        Assembler a(withFiles ? &files : nullptr);
        Messages got;
        for (const auto& piece : delivered(traffic, wire)) {
            runTimers(a, piece.atMs, got);
            a.feed(piece.bytes, piece.atMs, got);
        }
        // Without a time limit, whatever still waits is released by its own deadline.
        runTimers(a, std::numeric_limits<std::int64_t>::max(), got);
        // Compared with the order on the wire, not the order of sending, since the sender may let
        // answers overtake what a short chunk holds back.
        expectSame(onWire, got);
        EXPECT_EQ(a.discardedMessages(), 0u);
    }
}

TEST(SenderNeedsPause, OnlyMessagesThatSettleEnds) {
    const std::string chunk = chunkOf(chunkBytes);
    // sendFile,2 needs no pause although alone it would wait for the quiet: the first letter of
    // the next verb ends its number. A chunk needs none only at exactly chunkBytes; one byte less
    // or more and its end no longer shows.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"print,hi", true},
        {"printWelcome,", true},
        {"showFiles,1,a.txt", true},
        {"requestFile,a.txt", true},
        {"makeFile,2,a.txt", true},
        {"uploadingFile,a.txt", true},
        {"moreFile,3,abc", true},
        {"moreFile,3," + chunk.substr(1), true},
        {"moreFile,3," + chunk + "x", true},
        {"zap,1", true},
        {"no comma", true},
        {"welcome,anything", true},
        {"welcome,nullx", true},
        {"welcome,qblane2", true},
        {"myInfo,Ann,10.0.0.1,yes,0", true},
        {"listOfContacts,1,null", true},
        {"searchFor,abc,null", true},
        {"fileFound,r,Bob,10.0.0.2,Ann,10.0.0.1", true},
        {"sendFile,", true},
        {"sendFile,x", true},
        {"sendFile,2,", true},
        {"setupFile,2,3", false},
        {"sendFile,2", false},
        {"fileDone,202", false},
        {"moreFile,3," + chunk, false},
        {"myInfo,Ann,10.0.0.1,yes,0,null", false},
        {"listOfContacts,1,Bob,10.0.0.2,yes,null", false},
        {"requestContacts,null", false},
        {"welcome,null", false},
        {"welcome,qblane1", false},
        {"requestDir,null", false},
        {"searchFor,abc,Ann,10.0.0.1,null", false},
        {"fileFound,Update your Quinbarrow*a.txt,Bob,10.0.0.2,Ann,10.0.0.1,null", false},
    };
    for (const auto& [message, pause] : cases) {
        EXPECT_EQ(Sender::needsPause(message), pause) << message.substr(0, 40);
    }
}

TEST(Sender, MessagesNeedingNoPauseGoOutBackToBack) {
    Sender s;
    Messages out;
    for (const char* m : {"welcome,null", "sendFile,2", "requestDir,null"}) {
        EXPECT_TRUE(s.send(m, 0, out));
    }
    expectSame({"welcome,null", "sendFile,2", "requestDir,null"}, out);
    EXPECT_FALSE(s.deadlineMs());
}

TEST(Sender, PauseHoldsWhatFollowsInOrder) {
    Sender s;
    Messages out;
    s.send("print,a", 100, out);
    EXPECT_FALSE(s.deadlineMs());  // nothing waits yet
    for (const char* m : {"welcome,null", "sendFile,2", "print,b", "requestDir,null"}) {
        EXPECT_TRUE(s.send(m, 110, out));
    }
    expectSame({"print,a"}, out);
    // The pause runs from when print,a went out at 100, not from the messages queued at 110.
    EXPECT_EQ(s.deadlineMs(), 100 + sendPauseMs);
    s.poll(100 + sendPauseMs - 1, out);
    expectSame({"print,a"}, out);
    // Released late: the next pause runs from when print,b actually goes out.
    const std::int64_t late = 100 + sendPauseMs + 40;
    // One poll releases messages up to and including the next that needs a pause: two that need
    // none, then print,b. requestDir,null stays behind until late + sendPauseMs.
    s.poll(late, out);
    expectSame({"print,a", "welcome,null", "sendFile,2", "print,b"}, out);
    EXPECT_EQ(s.deadlineMs(), late + sendPauseMs);
    EXPECT_EQ(s.queuedBytes(), std::string("requestDir,null").size());
    s.poll(late + sendPauseMs, out);
    expectSame({"print,a", "welcome,null", "sendFile,2", "print,b", "requestDir,null"}, out);
    EXPECT_FALSE(s.deadlineMs());
    EXPECT_EQ(s.queuedBytes(), 0u);
}

TEST(Sender, SendAfterThePauseLetsTheQueueGoFirst) {
    Sender s;
    Messages out;
    s.send("print,a", 0, out);
    s.send("print,b", 10, out);
    // The pause of print,a ended at sendPauseMs, so this call first sends print,b at sendPauseMs +
    // 10. That starts a new pause, and print,c waits until 2 * sendPauseMs + 10.
    s.send("print,c", sendPauseMs + 10, out);  // no poll ran in between
    expectSame({"print,a", "print,b"}, out);
    s.poll(2 * sendPauseMs + 10, out);
    expectSame({"print,a", "print,b", "print,c"}, out);
}

TEST(Sender, QueueIsBounded) {
    Sender s;
    Messages out;
    s.send("print,a", 0, out);
    // Only waiting bytes count: print,a is already out, so this one and the next ten bytes fill
    // the queue to exactly its limit. The single x after them is refused and not kept, which the
    // four messages at the end confirm.
    EXPECT_TRUE(s.send(std::string(sendQueueBytesMax - 10, 'q'), 1, out));
    EXPECT_TRUE(s.send(std::string(10, 'r'), 1, out));
    EXPECT_FALSE(s.send("x", 1, out));
    EXPECT_EQ(s.queuedBytes(), sendQueueBytesMax);
    s.poll(sendPauseMs, out);
    ASSERT_EQ(out.size(), 2u);  // the big one is unknown text: it starts a pause of its own
    EXPECT_EQ(out[1].size(), sendQueueBytesMax - 10);
    // The big message has left and only ten bytes wait, so there is room again.
    EXPECT_TRUE(s.send("x", sendPauseMs, out));
    runTimers(s, std::numeric_limits<std::int64_t>::max(), out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2], std::string(10, 'r'));
    EXPECT_EQ(out[3], "x");
}

TEST(Sender, ClearDropsTheQueueAndThePause) {
    Sender s;
    Messages out;
    s.send("print,a", 0, out);
    s.send("print,b", 1, out);
    s.clear();
    EXPECT_EQ(s.queuedBytes(), 0u);
    EXPECT_FALSE(s.deadlineMs());
    // Goes out at once at 2, although the pause begun at 0 would still be running: clear forgets
    // the pause along with print,b.
    s.send("print,c", 2, out);
    expectSame({"print,a", "print,c"}, out);
}

// An answer proves the peer has read a message whole; only the pause of the message that
// last went out may end by it, and what waited behind it then goes at once.
TEST(Sender, AnAnswerEndsOnlyThePauseOfTheMessageItAnswers) {
    struct Case {
        const char* what;
        int answer;  // which message of the three below the peer answers: 1, 2, 3; 0 none
        std::int64_t atMs;
        std::vector<std::string> out;
    };
    // print,a goes out at 0 and starts a pause; print,b and sendFile,2 wait behind it.
    const std::vector<std::string> first = {"print,a"};
    const std::vector<Case> cases = {
        {"the answer to the pausing message", 1, 20, {"print,a", "print,b"}},
        {"an answer to a message still waiting", 2, 20, first},
        {"an answer to a message never sent", 3, 20, first},
        {"no message", 0, 20, first},
        {"after its pause ran out and print,b's began", 1, sendPauseMs, {"print,a", "print,b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sender s;
        Messages out;
        s.send("print,a", 0, out);
        const auto a = s.lastNumber();
        s.send("print,b", 5, out);
        s.send("sendFile,2", 5, out);
        // Indexed by Case::answer. Numbers rise by one with each message, so a + 1 is print,b; a +
        // 7 lies beyond the three that were sent.
        const Sender::MessageNumber numbers[] = {0, a, a + 1, a + 7};
        // The timers run before the answer arrives. In the last case print,a's pause ends here and
        // print,b's begins, so the late answer to print,a finds a pause it must not end and
        // sendFile,2 keeps waiting.
        s.poll(c.atMs, out);
        s.answered(numbers[c.answer], c.atMs, out);
        expectSame(c.out, out);
    }
}

// Nothing may run into a file's last chunk, however late the receiver reads: what follows
// waits for the receiver's answer, or for chunkAnswerWaitMs when none comes.
TEST(Sender, AShortChunkHoldsWhatFollowsUntilItIsAnswered) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        Sender s;
        Messages out;
        s.send("moreFile,3,last bytes", 0, out);
        const auto chunk = s.lastNumber();
        s.send("print,hi", 1, out);
        // Ten times the usual pause releases nothing, so a short chunk is held by its answer and
        // not by sendPauseMs.
        s.poll(10 * sendPauseMs, out);
        expectSame({"moreFile,3,last bytes"}, out);
        if (answered) {
            s.answered(chunk, 10 * sendPauseMs, out);
            expectSame({"moreFile,3,last bytes", "print,hi"}, out);
        } else {
            s.poll(chunkAnswerWaitMs - 1, out);
            expectSame({"moreFile,3,last bytes"}, out);
            s.poll(chunkAnswerWaitMs, out);
            expectSame({"moreFile,3,last bytes", "print,hi"}, out);
        }
    }
}

TEST(Sender, AnAnswerToAnEarlierMessageLeavesALaterPause) {
    Sender s;
    Messages out;
    s.send("print,a", 0, out);
    const auto a = s.lastNumber();
    // The pause runs out with nothing waiting, which leaves the sender free: print,b goes out at
    // once and is now the message whose answer counts.
    s.poll(sendPauseMs, out);
    s.send("print,b", sendPauseMs, out);  // a pause of its own
    s.send("print,c", sendPauseMs + 1, out);
    // The answer to print,a comes late, while print,b's pause runs.
    s.answered(a, sendPauseMs + 2, out);
    expectSame({"print,a", "print,b"}, out);
    // print,c is released by print,b's answer, and starts a pause that holds print,d.
    s.answered(a + 1, sendPauseMs + 3, out);
    s.send("print,d", sendPauseMs + 4, out);
    expectSame({"print,a", "print,b", "print,c"}, out);
    // print,c went out when print,b was answered, at sendPauseMs + 3, so its pause counts from
    // there and not from when it was handed over at sendPauseMs + 1.
    EXPECT_EQ(s.deadlineMs(), sendPauseMs + 3 + sendPauseMs);
}

}  // namespace
}  // namespace qb::core
