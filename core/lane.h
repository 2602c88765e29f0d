#pragma once
// The lane between two Quinbarrow nodes: after the handshake each message travels in a frame
// that says its own length, so nothing about its end is guessed. Pure code: bytes in,
// messages out, and messages in, bytes out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb::core {

// The field a lane node's welcome carries in place of "null": its offer of the lane. Version 1
// is the framed lane in the clear; version 2 the same frames inside TLS 1.3, offered by a node
// that has a key and a TLS backend. The two differ only in their last letter.
inline constexpr std::string_view laneOfferToken = "qblane1";
inline constexpr std::string_view laneOfferTokenTls = "qblane2";
// The welcomes that offer the lane, and the one that does not.
inline constexpr std::string_view laneOfferWelcome = "welcome,qblane1";
inline constexpr std::string_view laneOfferWelcomeTls = "welcome,qblane2";
inline constexpr std::string_view plainWelcome = "welcome,null";
// The lane version a welcome offers: 1 or 2, 0 for any other message.
inline int laneOfferVersion(std::string_view message) {
    if (message == laneOfferWelcome) return 1;
    if (message == laneOfferWelcomeTls) return 2;
    return 0;
}
// Bytes of a frame's length field, big-endian.
inline constexpr std::size_t laneHeaderBytes = 4;
// The most bytes one frame's message may hold: as much as the plain wire's longest message, so
// that nothing the plain wire carries is refused on the lane.
inline constexpr std::size_t laneFrameBytesMax = 4 * 1024 * 1024;

// A file chunk on the lane, in bytes, and how many of them a sender has on their way before
// the receiver's answers give it credit for more, at first: 2 MiB in flight, what a sender of
// an earlier version keeps. Each answer that comes while the window held the file back, with
// none of its chunks waiting in the node, adds a chunk to it (the window doubles each round
// trip); it stops growing once the file's chunks wait in the node, the connection being the
// limit, and at laneWindowChunksMax: 16 MiB, enough for 1 Gbit/s over a round trip of 130 ms.
// What a window holds is on the wire and in the systems' buffers: the node keeps no more of it
// than the connection's queue allows (Transport::roomToStream).
inline constexpr std::size_t laneChunkBytes = 64 * 1024;
inline constexpr int laneWindowChunks = 32;
inline constexpr int laneWindowChunksMax = 256;

// A message in its frame: the message's length in four bytes, big-endian, then the message.
std::string laneFrame(std::string_view message);
// A frame built where it lies: open leaves room for the length, the message is appended, and
// seal writes its length.
void openLaneFrame(std::string& frame);
void sealLaneFrame(std::string& frame);

class LaneReader {
public:
    // Bytes received. Each whole message is appended to out as a view where it lies: in bytes
    // for a frame they hold whole, else in the reader's own room, which keeps it until the next
    // feed or settle. Nothing is copied of a frame that arrives whole. False once the stream has
    // broken the lane's rules; error() then says how, and nothing more is read.
    bool feed(std::string_view bytes, std::vector<std::string_view>& out);
    // The same, each message copied out.
    bool feed(std::string_view bytes, std::vector<std::string>& out);
    // The messages handed out as views are done with: a long one's room goes.
    void settle();
    const std::string& error() const { return error_; }
    // Bytes held of a frame that has not ended.
    std::size_t bufferedBytes() const { return buf_.size(); }
    // Drops the frame that has not ended: a frame is never skipped, so the stream is broken
    // from here on, for the reason why.
    void giveUp(std::string why);

private:
    // The length in the four bytes at the start of at.
    static std::uint32_t frameLength(std::string_view at);
    // False, with the error set and nothing more held, for a length the lane does not allow.
    bool lengthAllowed(std::uint32_t n);

    std::string buf_;   // the frame that has not ended, its length field first
    std::string done_;  // the frame that ended in it, while its view is out
    std::string error_;
};

}  // namespace qb::core
