#pragma once
// The receiving side's store for continuing downloads cut off on the lane: the parts kept for
// the rest of the run, each with the hash of its bytes, and where a sender said it continues
// the file it announces next (resumeFrom).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "sharing/filehash.h"

namespace qb::sharing {

// Downloads cut off on the lane whose bytes so far are kept for the rest of the run, to be
// continued when the file is asked for again; past this many the oldest goes, with its file.
constexpr std::size_t heldPartsMax = 16;

// A download cut off on the lane, kept to be continued: whose it was, and what is kept.
struct HeldPart {
    std::string peer;    // the sender's name and address: "Bob,10.0.0.2"
    std::string name;    // the file's name on the wire
    std::string folder;  // the download folder it was going to
    std::string path;    // the part on disk, under its hidden name
    std::uint64_t bytes = 0;
    std::unique_ptr<FileHash> hash;  // of those bytes, to be taken on from there
};

class HeldParts {
public:
    using Iterator = std::vector<HeldPart>::iterator;

    explicit HeldParts(platform::FileSystem& files) : files_(files) {}

    // Oldest first.
    const std::vector<HeldPart>& parts() const { return held_; }
    // The part of name from peer for folder; end() when none is kept.
    Iterator find(const std::string& peer, const std::string& name, const std::string& folder);
    Iterator end() { return held_.end(); }
    // Keeps a part; the oldest goes, with its file, when heldPartsMax are kept.
    void keep(HeldPart part);
    // A part taken up by the download that continues it: its file stays.
    void takeUp(Iterator part) { held_.erase(part); }
    // Removes a part, its file with it.
    void drop(Iterator part);
    void dropAll();

    // The sender on slot continues file number fileNumber (its own) after bytes; one per slot.
    void resumeFrom(int slot, int fileNumber, std::uint64_t bytes);
    // The announcement of the sender's fileNumber arrived on slot: where the sender said,
    // right before it, that it continues this file, if it did. Taken out either way.
    std::optional<std::uint64_t> takeResumePoint(int slot, int fileNumber);
    // The slot's connection is gone: what its sender said goes.
    void slotClosed(int slot);

private:
    struct ResumePoint {
        int slot = 0;
        int fileNumber = 0;  // the sender's
        std::uint64_t bytes = 0;
    };

    platform::FileSystem& files_;
    std::vector<HeldPart> held_;
    std::vector<ResumePoint> resumePoints_;  // at most one per slot
};

}  // namespace qb::sharing
