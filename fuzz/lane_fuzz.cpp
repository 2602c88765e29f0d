// The lane's frame reader, then a node on the lane. The input is the byte stream, cut into reads
// by its own first byte (each read takes 1 + that byte % 64 bytes of what follows, the last one
// the rest). Whatever the bytes, the reader hands out exactly the messages of the frames before
// the first frame that breaks the rules, holds no more than one frame's bytes, and reads the same
// however the stream is cut: the whole stream in one read gives the same messages and the same
// error. Those messages then come, framed, from a peer that has switched to the lane with a whole
// node (the claims, resumeFrom, requests waiting for a file number, a file's end with or without
// its check): every step keeps the node's invariants, and at the end a well-behaved peer is still
// answered and the node comes back to rest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/lane.h"
#include "fuzz/expect.h"
#include "fuzz/fuzzworld.h"

namespace {

using qb::core::LaneReader;
using qb::fuzz::expect;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    LaneReader cut;
    std::vector<std::string> cutMessages;
    bool cutOk = true;
    for (std::size_t at = 0; at < stream.size() && cutOk; at += piece) {
        cutOk = cut.feed(stream.substr(at, piece), cutMessages);
        expect(cut.bufferedBytes() <= qb::core::laneHeaderBytes + qb::core::laneFrameBytesMax,
               "the reader holds more than one frame");
    }

    LaneReader whole;
    std::vector<std::string> wholeMessages;
    const bool wholeOk = whole.feed(stream, wholeMessages);
    expect(cutOk == wholeOk, "cutting the stream changed whether it broke the rules");
    expect(cutMessages == wholeMessages, "cutting the stream changed the messages");
    expect(cut.error() == whole.error(), "cutting the stream changed the error");

    std::string framed;
    for (const auto& m : wholeMessages) {
        expect(!m.empty() && m.size() <= qb::core::laneFrameBytesMax, "a message out of bounds");
        framed += qb::core::laneFrame(m);
    }
    expect(stream.substr(0, framed.size()) == framed, "the messages are not the stream's frames");

    if (wholeMessages.empty()) return 0;
    qb::fuzz::FuzzWorld world;
    world.connectPeer();
    world.peerOnLane();
    for (const auto& m : wholeMessages) {
        const std::string frame = qb::core::laneFrame(m);
        world.play({qb::fuzz::Step::Kind::Read, frame});
        world.play({qb::fuzz::Step::Kind::Quiet, {}, static_cast<std::int64_t>(1 + piece % 8)});
    }
    world.finish();
    return 0;
}
