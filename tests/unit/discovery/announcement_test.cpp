// The datagram of the nodes nearby: what is taken, and every way a datagram from outside can
// be wrong.

#include "discovery/announcement.h"

#include <gtest/gtest.h>

#include <string>

namespace qb::discovery {
namespace {

using namespace std::string_literals;

// The base that the other cases vary. It encodes to 39 bytes: 26 up to and including the name
// length, 10 of name since its last character takes two, then the lane count, one lane and a
// fingerprint length of 0.
const Announcement ann{"0123456789abcdef", "Ann Lee \xc3\xa9", 2001, {1}, ""};

// The second row pairs the shortest ID with empty or lowest values; the third fills the fields to
// their upper bounds, and so also shows that such an announcement still fits one datagram.
TEST(Announcement, RoundTripsWithEveryFieldAtItsBounds) {
    const Announcement cases[] = {
        ann,
        {std::string(nodeIdBytesMin, 'a'), "", 1, {}, ""},
        {std::string(nodeIdBytesMax, 'z'), std::string(nameBytesMax, 'n'), 65535,
         std::vector<int>(lanesMax, 255), std::string(fingerprintBytesMax, '9')},
    };
    for (const auto& a : cases) {
        const std::string bytes = encodeAnnouncement(a);
        // An empty string is how encoding reports failure, so it is ruled out before parsing.
        ASSERT_FALSE(bytes.empty()) << a.nodeId;
        EXPECT_LE(bytes.size(), datagramBytesMax);
        const auto d = parseDatagram(bytes);
        ASSERT_TRUE(d) << a.nodeId;
        EXPECT_EQ(d->kind, Datagram::Kind::Announcement);
        EXPECT_EQ(d->facts, a);
    }
    const auto q = parseDatagram(encodeQuery(ann.nodeId));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->kind, Datagram::Kind::Query);
    EXPECT_EQ(q->facts.nodeId, ann.nodeId);
}

TEST(Announcement, BytesAfterTheKnownFieldsAreLeftForLaterVersions) {
    std::string later = encodeAnnouncement(ann) + "more fields";
    // Version 7 is taken although version 0 is refused, and the 11 extra bytes leave the facts
    // unchanged.
    later[4] = 7;  // a later version
    const auto d = parseDatagram(later);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->facts, ann);
}

TEST(Announcement, EveryPrefixOfADatagramIsRefused) {
    const std::string whole = encodeAnnouncement(ann);
    // The lengths run from 0 to 38. The longest prefix lacks just the fingerprint's length byte,
    // so even an empty fingerprint has to be stated.
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(parseDatagram(whole.substr(0, n))) << n << " bytes";
}

TEST(Announcement, BrokenFieldsAreRefused) {
    const std::string good = encodeAnnouncement(ann);
    // Offsets: magic 0-3, version 4, kind 5, ID length 6, ID 7-22, port 23-24, name length 25.
    auto with = [&](std::size_t at, char c) {
        std::string b = good;
        b[at] = c;
        return b;
    };
    // Counted from the end, size - 3 is the lane count, size - 2 the lane and size - 1 the
    // fingerprint length. Port 2001 is 0x07D1, so both bytes must be cleared to make it 0. The
    // byte 0xC3 opens a two-byte character, but an 'n' follows it.
    const std::pair<const char*, std::string> cases[] = {
        {"another magic word", with(0, 'X')},
        {"version 0", with(4, 0)},
        {"an unknown kind", with(5, 9)},
        {"an ID too short",
         "QBNB\x01\x01\x07"
         "0123456"s},
        {"an ID longer than the datagram", with(6, 100)},
        {"an ID in capitals", with(7, 'A')},
        {"an ID with a blank", with(8, ' ')},
        {"port 0", with(23, 0).replace(24, 1, 1, '\0')},
        {"a name longer than the datagram", with(25, '\xff')},
        {"a name with a control character", with(26, '\n')},
        {"a name that is no UTF-8", with(26, '\xc3')},
        {"too many lanes", encodeAnnouncement(ann).replace(good.size() - 3, 1, 1, '\x11')},
        {"lane 0", encodeAnnouncement(ann).replace(good.size() - 2, 1, 1, '\0')},
        {"a fingerprint in capitals", good.substr(0, good.size() - 1) + "\x08" + "ABCDEFGH"},
        {"more than the datagram bound", good + std::string(datagramBytesMax, 'x')},
        {"nothing", ""},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(parseDatagram(bytes)) << what;
}

TEST(Announcement, FactsThatCannotBeCarriedEncodeToNothing) {
    auto changed = [](auto change) {
        Announcement a = ann;
        change(a);
        return encodeAnnouncement(a);
    };
    EXPECT_EQ(changed([](Announcement& a) { a.nodeId = "short"; }), "");
    EXPECT_EQ(changed([](Announcement& a) { a.port = 0; }), "");
    // 65536 would turn into 0 in the two port bytes, just as lane 256 would in its single byte, so
    // both must be refused rather than truncated.
    EXPECT_EQ(changed([](Announcement& a) { a.port = 65536; }), "");
    EXPECT_EQ(changed([](Announcement& a) { a.name = "tab\there"; }), "");
    EXPECT_EQ(changed([](Announcement& a) { a.lanes = {256}; }), "");
    EXPECT_EQ(encodeQuery("Not An ID"), "");
}

TEST(Announcement, TheNameIsMadeCarriable) {
    // Controls are dropped, with no blank put in their place.
    EXPECT_EQ(announcedName("Ann\tLee\x01"), "AnnLee");
    EXPECT_EQ(announcedName("caf\xc3\xa9"), "caf\xc3\xa9");
    // Cut at a character's end: 127 two-byte characters fit in 255 bytes, not 128.
    std::string e;
    for (int i = 0; i < 200; ++i) e += "\xc3\xa9";
    EXPECT_EQ(announcedName(e).size(), 254u);
    EXPECT_TRUE(validName(announcedName(e)));
    // Parsing refuses a name that is not UTF-8, so a stray byte must not survive into the
    // announced name.
    EXPECT_TRUE(validName(announcedName("broken \xff byte")));
}

}  // namespace
}  // namespace qb::discovery
