#include "core/lane.h"

#include <utility>

namespace qb::core {

std::string laneFrame(std::string_view message) {
    const auto n = static_cast<std::uint32_t>(message.size());
    std::string frame;
    frame.reserve(laneHeaderBytes + message.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(static_cast<char>((n >> shift) & 0xFF));
    frame.append(message);
    return frame;
}

bool LaneReader::feed(std::string_view bytes, std::vector<std::string>& out) {
    if (!error_.empty()) return false;
    buf_.append(bytes);
    std::size_t at = 0;
    while (buf_.size() - at >= laneHeaderBytes) {
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < laneHeaderBytes; ++i)
            n = (n << 8) | static_cast<unsigned char>(buf_[at + i]);
        // Every message holds at least its verb's comma: an empty frame is never sent.
        if (n == 0 || n > laneFrameBytesMax) {
            error_ = n == 0 ? "an empty frame"
                            : "a frame of " + std::to_string(n) + " bytes, more than the " +
                                  std::to_string(laneFrameBytesMax) + " allowed";
            std::string().swap(buf_);
            return false;
        }
        if (buf_.size() - at - laneHeaderBytes < n) break;
        out.emplace_back(buf_, at + laneHeaderBytes, n);
        at += laneHeaderBytes + n;
    }
    buf_.erase(0, at);
    return true;
}

void LaneReader::giveUp(std::string why) {
    error_ = std::move(why);
    std::string().swap(buf_);
}

}  // namespace qb::core
