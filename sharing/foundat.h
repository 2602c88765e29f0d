#pragma once
// What the lane tells of a search answer just before its fileFound (foundAt,PORT,SIZES): the
// port the answering node listens on, and the size of each file the answer names. It belongs
// to the next fileFound on the connection alone; docs/protocol.md has the message.

#include <cstddef>
#include <string>
#include <vector>

#include "core/transport.h"

namespace qb::sharing {

struct Found {
    int port = 0;       // 0: not told
    std::string sizes;  // as the message carries them: one field per file, "*" between them
};

class FoundAt {
public:
    explicit FoundAt(core::Transport& transport) : transport_(transport) {}

    // The longest SIZES kept: a size of 18 digits and its "*" for each row a node lists.
    static constexpr std::size_t sizesBytesMax = 19 * 10'000;

    // foundAt from the slot's peer, the text after its verb. A port that does not read drops
    // it; sizes beyond sizesBytesMax are not kept.
    void told(int slot, const std::string& rest);
    // What was told for the fileFound that has now come on the slot; nothing told: port 0.
    Found take(int slot);
    // The message that goes before an answer.
    static std::string message(const Found& found);
    // The sizes of an answer's n files in bytes, "" where unknown: all "" unless sizes holds
    // exactly n fields, each empty or at most 18 digits.
    static std::vector<std::string> sizesOf(const std::string& sizes, std::size_t n);

private:
    struct Told {
        unsigned connection = 0;
        Found found;
    };
    core::Transport& transport_;
    std::vector<Told> told_;  // per slot
};

}  // namespace qb::sharing
