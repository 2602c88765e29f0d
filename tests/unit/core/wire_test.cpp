/*
 * Checks how comma-separated fields are cut off a message, how foreign text is made fit for a box,
 * 16-bit parsing, the keyed tree and the bounded transcript. The cutting tests hand in a recording
 * view and read back which boxes were raised. Fields and cutString are driven side by side over
 * the same input, so neither may drift from the other in results, remainder or boxes. Where the
 * tree or transcript announces changes, a test listens as well as reading the state, because the
 * order and content of the announcements are held fixed too.
 */
#include "core/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/fields.h"
#include "core/int16.h"
#include "core/tree.h"

namespace {

// Keeps the text of each box in the order shown and drops its origin. The two question overrides
// never run their callback, so code that waits for an answer gets none from this view.
struct BoxRecorder : qb::platform::View {
    std::vector<std::string> boxes;
    void messageBox(const std::string& text, qb::platform::BoxOrigin) override {
        boxes.push_back(text);
    }
    void question(const std::string&, std::function<void(bool)>) override {}
    void saveQuestion(const std::string&, std::function<void(qb::platform::SaveAnswer)>) override {}
    void setFocus(const std::string&) override {}
    void offerFocus(const std::string&) override {}
};

// rest is the input, first the field expected off its front, restAfter what must stay behind once
// the comma is gone.
struct CutCase {
    std::string rest, first, restAfter;
};

TEST(CutString, SplitsAtTheFirstComma) {
    // Empty fields count: "a,,b" gives "a" and leaves ",b", so the next cut would yield an empty
    // field. The last row gives explicit lengths because a NUL is ordinary data here, and a plain
    // literal would end at it.
    const std::vector<CutCase> cases = {{"a,b,c", "a", "b,c"},
                                        {",x", "", "x"},
                                        {"a,", "a", ""},
                                        {"a,,b", "a", ",b"},
                                        {std::string("\0,\xff", 3), std::string("\0", 1), "\xff"}};
    for (const auto& c : cases) {
        BoxRecorder v;
        // first starts with a stale value, so the ",x" row proves that an empty field overwrites
        // it.
        std::string first = "old", rest = c.rest;
        EXPECT_TRUE(qb::core::cutString(first, rest, v));
        EXPECT_EQ(first, c.first) << c.rest;
        EXPECT_EQ(rest, c.restAfter) << c.rest;
        EXPECT_TRUE(v.boxes.empty());
    }
}

TEST(CutString, NoCommaLeavesBothAndShowsTheTwoBoxes) {
    BoxRecorder v;
    std::string first = "kept", rest = "print";
    EXPECT_FALSE(qb::core::cutString(first, rest, v));
    EXPECT_EQ(first, "kept");
    EXPECT_EQ(rest, "print");
    // The second box carries the uncut text itself, which is why foreign text has to be bounded
    // before it is shown.
    EXPECT_EQ(v.boxes, (std::vector<std::string>{"cutString error #1", "print"}));
}

bool holdsControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        // Without the cast a byte such as 0x80 is negative where char is signed, compares below
        // 0x20 and would be counted as a control.
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

struct BoxedCase {
    std::string text, shown;
};

TEST(BoxedForeignText, ShowsControlsWrittenOutAndAtMostTheLimit) {
    const std::string limit(qb::core::boxForeignCharsMax, 'a');
    // The limit counts the text in front of the marker, and a control costs four characters, as in
    // \x0A. So limit - 3 letters plus a line feed would need limit + 1, and the control goes into
    // the marker's count, while limit - 4 letters plus a line feed fill the limit exactly. Bytes
    // from 0x80 up pass unchanged.
    const std::vector<BoxedCase> cases = {
        {"", ""},
        {"print", "print"},
        {"HTTP/1.1 400 Bad Request\r\n\r\n", "HTTP/1.1 400 Bad Request\\x0D\\x0A\\x0D\\x0A"},
        {std::string("\0\x07\x1b\x7f\x80\xff", 6), std::string("\\x00\\x07\\x1B\\x7F\x80\xff")},
        {limit, limit},
        {limit + "b", limit + " ... (1 more characters)"},
        // A control that no longer fits is left out whole, not cut in the middle.
        {limit.substr(3) + "\n", limit.substr(3) + " ... (1 more characters)"},
        {limit.substr(4) + "\n", limit.substr(4) + "\\x0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(qb::core::boxedForeignText(c.text), c.shown) << c.text;
}

TEST(CutString, AMebibyteWithoutACommaShowsABoundedBox) {
    // What a web server or a stray program might answer, far longer than any box.
    std::string reply;
    while (reply.size() < 1024 * 1024) reply += "HTTP/1.1 400 Bad Request\r\n\x07\t";
    // The loop adds 28 bytes at a time and overshoots, so this trims to exactly 1048576. The
    // repeated text must stay free of commas, or the cut would succeed.
    reply.resize(1024 * 1024);
    BoxRecorder byString, byFields;
    std::string first, rest = reply;
    EXPECT_FALSE(qb::core::cutString(first, rest, byString));
    qb::core::Fields fields(reply);
    EXPECT_FALSE(fields.cut(first, byFields));
    for (const auto* v : {&byString, &byFields}) {
        ASSERT_EQ(v->boxes.size(), 2u);
        const std::string& shown = v->boxes[1];
        // The marker's position is the length of the shown text before it, controls already
        // written out, so comparing it with the limit leaves the marker's own length out.
        const auto marker = shown.find(" ... (");
        ASSERT_NE(marker, std::string::npos) << "the box says that more was sent";
        EXPECT_LE(marker, qb::core::boxForeignCharsMax);
        EXPECT_EQ(shown.substr(0, 24), "HTTP/1.1 400 Bad Request");
        EXPECT_FALSE(holdsControl(shown));
    }
    EXPECT_EQ(rest, reply) << "what the handler goes on with is the whole text";
}

TEST(Fields, CutLikeCutStringOneAfterAnother) {
    // The same text cut both ways, field after field, to the missing comma at the end.
    const std::vector<std::string> texts = {"a,b,,c", ",", "a,,", std::string("x\0,y,\xff", 6),
                                            "none"};
    // For "a,b,,c" both give "a", "b" and "", then fail with "c" left. Both outputs restart as
    // "old" each round, so what a failing cut does to its output is compared too.
    for (const auto& text : texts) {
        BoxRecorder byString, byFields;
        std::string rest = text;
        qb::core::Fields fields(text);
        for (;;) {
            std::string a = "old", b = "old";
            const bool cutA = qb::core::cutString(a, rest, byString);
            const bool cutB = fields.cut(b, byFields);
            // The loop ends on cutA alone, so results that differ must stop the test here, before
            // the two go on out of step.
            ASSERT_EQ(cutA, cutB) << text;
            EXPECT_EQ(a, b) << text;
            EXPECT_EQ(rest, fields.rest()) << text;
            if (!cutA) break;
        }
        EXPECT_EQ(byString.boxes, byFields.boxes) << text;
    }
}

TEST(Int16, ParsesOnlyWhatFits) {
    using qb::core::parseLeading16;
    using qb::core::parseStrict16;
    EXPECT_EQ(parseStrict16("32767"), 32767);
    EXPECT_EQ(parseStrict16("-32768"), -32768);
    EXPECT_FALSE(parseStrict16("32768"));
    EXPECT_FALSE(parseStrict16("2x"));
    EXPECT_FALSE(parseStrict16(""));
    EXPECT_EQ(parseLeading16("12abc"), 12);
    // No digits at all count as 0, but digits too large for the range give no value rather than a
    // clamped or wrapped one.
    EXPECT_EQ(parseLeading16("abc"), 0);
    EXPECT_FALSE(parseLeading16("99999999999999999999"));
    // 32768 is one past the largest 16-bit value; checked16 reports that by throwing, where the
    // parsers return no value.
    EXPECT_THROW(qb::core::checked16(32768), qb::core::RangeError);
}

TEST(Tree, KeysParentsAndRemovalWithChildren) {
    qb::core::Tree t;
    EXPECT_TRUE(t.add("", "Ann1.1.1.1", "Ann", "fileClosed", "fileOpen"));
    EXPECT_FALSE(t.add("", "Ann1.1.1.1", "Ann", "x", "y")) << "a key is unique";
    EXPECT_FALSE(t.add("missing", "k", "k", "x", "y")) << "a child needs its parent";
    EXPECT_TRUE(t.add("Ann1.1.1.1", "Bob2.2.2.21.1.1.1", "Bob", "fileOpen", "fileOpen"));
    EXPECT_TRUE(t.select("Bob2.2.2.21.1.1.1"));
    EXPECT_EQ(t.selected()->text, "Bob");
    // Bob goes with its parent Ann, and since Bob was the selected entry, the selection must
    // become null.
    EXPECT_TRUE(t.remove("Ann1.1.1.1"));
    EXPECT_TRUE(t.entries().empty());
    EXPECT_EQ(t.selected(), nullptr);
    EXPECT_FALSE(t.remove("Ann1.1.1.1"));
}

TEST(Tree, RemoveAllTakesTheNamedWithTheirChildrenInOneGo) {
    qb::core::Tree t;
    std::vector<std::string> removed;
    t.onChange([&](qb::core::Tree::Change c, const std::string& key) {
        if (c == qb::core::Tree::Change::Removed) removed.push_back(key);
    });
    t.add("", "A", "A", "i", "i");
    t.add("A", "A1", "A1", "i", "i");
    t.add("", "B", "B", "i", "i");
    t.add("A", "A2", "A2", "i", "i");
    t.add("B", "B1", "B1", "i", "i");
    t.select("A2");
    // The result counts the named keys that were found, A and B1, not the four entries that go.
    // The missing key is passed over without stopping the rest.
    EXPECT_EQ(t.removeAll({"A", "B1", "missing"}), 2u);
    // A listener hears of A2 and A1 before A, so it can drop entries one by one without being left
    // with a child whose parent is gone.
    EXPECT_EQ(removed, (std::vector<std::string>{"B1", "A2", "A1", "A"})) << "children first";
    ASSERT_EQ(t.entries().size(), 1u);
    EXPECT_EQ(t.find("B")->text, "B");
    EXPECT_EQ(t.find("A1"), nullptr);
    EXPECT_EQ(t.selected(), nullptr);
    // A key used again after its removal starts afresh, without its old children.
    EXPECT_TRUE(t.add("", "A", "A again", "i", "i"));
    EXPECT_TRUE(t.children("A").empty());
    EXPECT_EQ(t.find("A")->text, "A again");
}

TEST(Transcript, EveryLineStartsWithCrLfAndTheCaretFollows) {
    qb::core::Transcript t;
    std::string seen;
    // The collected pieces are what a listener that merely appends would hold.
    t.onAppend([&](const std::string& piece, bool) { seen += piece; });
    t.appendLine("a");
    t.appendLine("b");
    t.appendLine("c");
    EXPECT_EQ(t.text(), "\r\na\r\nb\r\nc");
    EXPECT_EQ(t.caret(), t.text().size());
    EXPECT_EQ(seen, t.text()) << "appends are announced piece by piece, in place";
}

// Past its bound the transcript loses its oldest lines; what stays starts where a line starts,
// ends with the newest line, and the caret keeps pointing at the text it pointed at.
TEST(Transcript, KeepsItsNewestLinesWithinItsBoundAndTheCaretOnItsText) {
    using qb::core::Transcript;
    constexpr std::size_t max = Transcript::transcriptBytesMax;
    const std::string line(98, 'x');  // 100 bytes with its "\r\n"
    struct Case {
        const char* what;
        std::size_t lines;  // appended before the marked line, caret moved
        std::size_t after;  // appended after it, the caret left where it was
        std::string last;   // the newest line
        // Read only when after is not 0; otherwise the newest line takes the caret to the end.
        bool caretKept;     // the marked line is still there
    };
    // Lines of 100 bytes turn counts into sizes. 3 * max / 100 lines make about three times the
    // bound; max / 400 lines add a quarter of it after the marked line, which survives; max / 50
    // lines add twice the bound and push it out.
    const Case cases[] = {
        {"the caret follows every line", 3 * max / 100, 0, "newest", true},
        {"the caret stays on a line the cut left", max / 100, max / 400, "newest", true},
        {"the caret goes to the start with its line", 10, max / 50, "newest", false},
        {"a line longer than the bound is kept whole", 10, 0, std::string(2 * max, 'L'), true},
    };
    for (const Case& c : cases) {
        Transcript t;
        std::string seen;
        t.onAppend([&](const std::string& piece, bool) { seen += piece; });
        for (std::size_t i = 0; i < c.lines; ++i) t.appendLine(line);
        t.appendLine("marked");
        // The third argument, false, leaves the caret where "marked" put it.
        for (std::size_t i = 0; i < c.after; ++i) t.appendLine(line, false, false);
        t.appendLine(c.last, false, c.after == 0);
        // A single line may exceed the bound, and then its own "\r\n" comes on top.
        EXPECT_LE(t.text().size(), std::max(max, c.last.size() + 2)) << c.what;
        EXPECT_TRUE(t.text().starts_with("\r\n")) << c.what;
        EXPECT_TRUE(t.text().ends_with("\r\n" + c.last)) << c.what;
        // seen never loses its front, so the kept text must be a suffix of it: trimming drops old
        // bytes and rewrites none.
        EXPECT_TRUE(seen.ends_with(t.text())) << c.what << ": every piece was announced";
        if (c.after == 0) {
            EXPECT_EQ(t.caret(), t.text().size()) << c.what;
        } else if (c.caretKept) {
            // "\r\nmarked" is 8 bytes, so the caret must sit right behind the marked line even
            // though the cut moved that line's offset.
            EXPECT_EQ(t.text().substr(t.caret() - 8, 8), "\r\nmarked") << c.what;
        } else {
            EXPECT_EQ(t.text().find("marked"), std::string::npos) << c.what;
            EXPECT_EQ(t.caret(), 0u) << c.what;
        }
    }
}

}  // namespace
