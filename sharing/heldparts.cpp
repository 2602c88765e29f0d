/*
 * Two independent stores live here: kept parts in arrival order, and resume points matched by
 * slot. A part leaves through drop, which also deletes its file, or through takeUp, which leaves
 * the file to the download continuing it. Resume points are noted by resumeFrom and used up by the
 * next takeResumePoint on that slot.
 */
#include "sharing/heldparts.h"

#include <algorithm>
#include <utility>

namespace qb::sharing {

HeldParts::Iterator HeldParts::find(const std::string& peer, const std::string& name,
                                    const std::string& folder) {
    return std::find_if(held_.begin(), held_.end(), [&](const HeldPart& p) {
        return p.peer == peer && p.name == name && p.folder == folder;
    });
}

void HeldParts::keep(HeldPart part) {
    if (held_.size() >= heldPartsMax) drop(held_.begin());
    held_.push_back(std::move(part));
}

void HeldParts::drop(Iterator part) {
    // The path is read through the iterator, so the file has to go before the erase invalidates
    // it.
    files_.removeSetAside(part->path);
    held_.erase(part);
}

void HeldParts::dropAll() {
    while (!held_.empty()) drop(held_.begin());
}

void HeldParts::resumeFrom(int slot, int fileNumber, std::uint64_t bytes) {
    std::erase_if(resumePoints_, [slot](const ResumePoint& p) { return p.slot == slot; });
    resumePoints_.push_back({slot, fileNumber, bytes});
}

std::optional<std::uint64_t> HeldParts::takeResumePoint(int slot, int fileNumber) {
    // Where the sender continues comes right before its makeFile: it is for this file or none.
    const auto point = std::find_if(resumePoints_.begin(), resumePoints_.end(),
                                    [slot](const ResumePoint& p) { return p.slot == slot; });
    if (point == resumePoints_.end()) return std::nullopt;
    std::optional<std::uint64_t> at;
    // A point noted for file 3 gives nothing when file 4 is announced, yet is erased all the same.
    if (point->fileNumber == fileNumber) at = point->bytes;
    resumePoints_.erase(point);
    return at;
}

void HeldParts::slotClosed(int slot) {
    std::erase_if(resumePoints_, [slot](const ResumePoint& p) { return p.slot == slot; });
}

}  // namespace qb::sharing
