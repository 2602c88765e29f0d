#include "sharing/filetable.h"

#include <algorithm>

namespace qb::sharing {

OpenFile* FileTable::fileOf(int f, Role role, int s) {
    if (!isFileNumber(f)) return nullptr;
    OpenFile& file = (*this)[f];
    // Numbers belong to one connection: another peer cannot steer or end this transfer.
    if (file.role != role || file.slot != s) return nullptr;
    return &file;
}

int FileTable::findFree() const {
    // An announced file holds its number from the open, though its entry still reads 0; a file
    // sent whole on the lane holds it until its last frames have left the node, so that its
    // end reaches the receiver before anything announced under the same number.
    for (int f = core::fileNumberMin; f <= core::fileNumberMax; ++f)
        if (st_.fileSlots[f] == 0 && (*this)[f].role == Role::None && !transport_.streamHoldsAny(f))
            return f;
    return 0;
}

int FileTable::heldBy(int s) const {
    // A file sent whole on the lane whose end still waits in the node holds its number at the
    // receiver until the end arrives there.
    int held = 0;
    for (int f = core::fileNumberMin; f <= core::fileNumberMax; ++f)
        held +=
            ((*this)[f].role != Role::None && (*this)[f].slot == s) || transport_.streamHolds(s, f);
    return held;
}

int FileTable::openCount() const {
    return static_cast<int>(std::count_if(files_.begin(), files_.end(),
                                          [](const OpenFile& f) { return f.role != Role::None; }));
}

bool FileTable::receives(int s, std::string_view name) const {
    return std::any_of(files_.begin(), files_.end(), [&](const OpenFile& f) {
        return f.role == Role::Receiving && f.slot == s && f.name == name;
    });
}

bool FileTable::isOpenForSending(int f) const {
    return isFileNumber(f) && (*this)[f].role == Role::Sending;
}

bool FileTable::isOpenForReceiving(int f) const {
    return isFileNumber(f) && (*this)[f].role == Role::Receiving;
}

void FileTable::clear(int f) {
    OpenFile& file = (*this)[f];
    file.savedPath.clear();
    file.reader.reset();
    if (file.writer) file.writer->discard();
    file.writer.reset();
    if (file.wait) file.wait->stop();
    file.role = Role::None;
    file.slot = 0;
    file.setUp = false;
    file.awaiting = 0;
    file.chunkRoom = 0;
    file.written = 0;
    file.inFlight = 0;
    file.window = core::laneWindowChunks;
    file.hash.reset();
    file.check.reset();
    if (file.step) file.step->stop();
    file.keepFor.clear();
    file.name.clear();
    st_.fileSlots[f] = 0;
}

}  // namespace qb::sharing
