#pragma once
// The file chunks of one lane connection that wait in the node rather than in its socket. Only
// streamSocketBytesMax of stream bytes are handed to the socket ahead of its writes: any other
// message goes to the socket at once, so a chat line or a search waits behind at most that
// many bytes of files, never behind a file's whole window. The files waiting take turns of up
// to streamTurnFrames frames each. Pure code.

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace qb::core {

// Bytes of file frames a lane connection hands to its socket before the socket has written
// them: about two chunks. The system keeps up to 128 KiB more unsent (TCP_NOTSENT_LOWAT, QtSocket),
// so the socket stays busy between two of its write reports, and a chat line waits behind at
// most these two and the system's share rather than behind a queue of Qt's own.
inline constexpr std::size_t streamSocketBytesMax = 128 * 1024;

// Frames a stream sends in a row while others wait: a small file goes whole in one turn, so
// small files end one after another, each making room for the next request at once, rather
// than all together with the connection idle until the next ones are asked for and set up.
inline constexpr int streamTurnFrames = 4;

class StreamQueue {
public:
    // A frame of the stream named key (a file), behind that stream's earlier frames.
    void push(int key, std::string frame);
    // The frames of key that still wait are thrown away (the file ended early).
    void drop(int key);
    void clear();
    // The next frame to hand to a socket that holds unwritten bytes not yet written: the
    // present stream's while its turn lasts and it has one, else the next stream's, when it fits
    // under streamSocketBytesMax (a frame larger than the limit goes alone into an empty socket).
    // False when nothing waits or nothing fits.
    bool next(std::size_t unwritten, std::string& frame);
    std::size_t bytes() const { return bytes_; }
    // Whether frames of key still wait, and of how many streams.
    bool holds(int key) const { return waiting_.count(key) != 0; }
    std::size_t streams() const { return waiting_.size(); }
    // The keys of the streams with frames waiting, in ascending order, into keys (its room is
    // kept).
    void keys(std::vector<int>& keys) const;

private:
    std::map<int, std::deque<std::string>> waiting_;  // no stream without frames
    std::size_t bytes_ = 0;
    int lastKey_ = 0;   // the stream that went last
    int turnUsed_ = 0;  // frames it has sent in its present turn
};

}  // namespace qb::core
