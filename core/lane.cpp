#include "core/lane.h"

#include <algorithm>
#include <utility>

namespace qb::core {

namespace {
// The room an unfinished frame's buffer keeps once the frame has ended: a chunk and more.
constexpr std::size_t heldRoomBytesMax = 256 * 1024;
}  // namespace

std::string laneFrame(std::string_view message) {
    std::string frame;
    frame.reserve(laneHeaderBytes + message.size());
    openLaneFrame(frame);
    frame.append(message);
    sealLaneFrame(frame);
    return frame;
}

void openLaneFrame(std::string& frame) { frame.assign(laneHeaderBytes, '\0'); }

// The frame must begin with the room openLaneFrame made, since a shorter string would make the
// subtraction wrap. The highest byte goes first: a message of 300 bytes gets 00 00 01 2C.
void sealLaneFrame(std::string& frame) {
    const auto n = static_cast<std::uint32_t>(frame.size() - laneHeaderBytes);
    for (std::size_t i = 0; i < laneHeaderBytes; ++i)
        frame[i] = static_cast<char>((n >> (8 * (laneHeaderBytes - 1 - i))) & 0xFF);
}

bool LaneReader::feed(std::string_view bytes, std::vector<std::string_view>& out) {
    settle();
    if (!error_.empty()) return false;
    // Frames that arrive whole are handed out where they lie; only an unfinished frame is
    // held, and the bytes that finish it are added to it alone.
    if (!buf_.empty()) {
        const std::size_t held = buf_.size();
        if (held < laneHeaderBytes) {
            const std::size_t n = std::min(laneHeaderBytes - held, bytes.size());
            buf_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            if (buf_.size() < laneHeaderBytes) return true;
        }
        const std::uint32_t n = frameLength(buf_);
        if (!lengthAllowed(n)) return false;
        const std::size_t want = laneHeaderBytes + n - buf_.size();
        const std::size_t take = std::min(want, bytes.size());
        buf_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (take < want) return true;
        // The ended frame stays in its room while its view is out; the next one takes the
        // other room.
        done_.swap(buf_);
        out.emplace_back(std::string_view(done_).substr(laneHeaderBytes));
    }
    while (bytes.size() >= laneHeaderBytes) {
        const std::uint32_t n = frameLength(bytes);
        if (!lengthAllowed(n)) return false;
        if (bytes.size() - laneHeaderBytes < n) break;
        out.emplace_back(bytes.substr(laneHeaderBytes, n));
        bytes.remove_prefix(laneHeaderBytes + n);
    }
    buf_.append(bytes);
    return true;
}

bool LaneReader::feed(std::string_view bytes, std::vector<std::string>& out) {
    std::vector<std::string_view> views;
    const bool ok = feed(bytes, views);
    for (const auto v : views) out.emplace_back(v);
    settle();
    return ok;
}

void LaneReader::settle() {
    // The room of a long frame is not kept for the next: most frames are short.
    if (done_.capacity() > heldRoomBytesMax)
        std::string().swap(done_);
    else
        done_.clear();
}

std::uint32_t LaneReader::frameLength(std::string_view at) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < laneHeaderBytes; ++i)
        n = (n << 8) | static_cast<unsigned char>(at[i]);
    return n;
}

bool LaneReader::lengthAllowed(std::uint32_t n) {
    // Every message holds at least its verb's comma: an empty frame is never sent.
    if (n != 0 && n <= laneFrameBytesMax) return true;
    error_ = n == 0 ? "an empty frame"
                    : "a frame of " + std::to_string(n) + " bytes, more than the " +
                          std::to_string(laneFrameBytesMax) + " allowed";
    // Swapping with an empty string gives the storage back, which clear need not do. Messages
    // already appended to out by this feed stay there.
    std::string().swap(buf_);
    return false;
}

void LaneReader::giveUp(std::string why) {
    error_ = std::move(why);
    std::string().swap(buf_);
}

}  // namespace qb::core
