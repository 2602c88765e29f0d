#pragma once
// The node's file numbers (fileNumberMin to fileNumberMax) and the transfer each holds: the one
// table both sides of every transfer share, and the table the assembler asks which numbers are
// open which way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/framing.h"
#include "core/state.h"
#include "core/transport.h"
#include "platform/files.h"
#include "platform/timer.h"
#include "sharing/filehash.h"
#include "sharing/peerasks.h"

namespace qb::sharing {

enum class Role { None, Sending, Receiving };

// Sending: the check of the part the receiver holds against the file's first bytes, made
// a step at a time; the file's makeFile waits for its end.
struct RangeCheck {
    ResumeClaim claim;
    std::string path;          // the file, to be read again from its start when they differ
    std::string announcement;  // its makeFile
    std::unique_ptr<FileHash> hash = std::make_unique<FileHash>();
    std::uint64_t read = 0;
};
struct OpenFile {
    Role role = Role::None;
    int slot = 0;
    bool setUp = false;  // sending: the receiver's number has come
    // Sending: the announcement or chunk the receiver's next message answers.
    core::Sender::MessageNumber awaiting = 0;
    std::string name;
    std::unique_ptr<platform::FileReader> reader;
    std::unique_ptr<platform::FileWriter> writer;
    std::unique_ptr<platform::Timer> wait;  // for the peer's next step
    std::unique_ptr<RangeCheck> check;
    std::unique_ptr<platform::Timer> step;  // the check's next step
    // Receiving: what the last chunk may still take. A chunk shorter than a full one ends
    // the file, unless the link stalled inside it: then its rest follows as more of it.
    std::size_t chunkRoom = 0;
    int record = 0;           // its row in the transfer records, 0 for none
    std::string savedPath;    // receiving: where the file goes on disk
    std::size_t written = 0;  // receiving: bytes written so far
    // Sending on the lane: chunks sent that the receiver has not answered yet, and how many
    // may be (core/lane.h: it grows with the path).
    int inFlight = 0;
    int window = core::laneWindowChunks;
    // On the lane: the hash of every byte read or written so far, for the whole-file check.
    std::unique_ptr<FileHash> hash;
    // Receiving a file asked for on the lane: its part is kept when the transfer is cut
    // off, under the sender's name and address.
    std::string keepFor;
};

class FileTable : public core::Expectations {
public:
    FileTable(core::NodeState& st, const core::Transport& transport)
        : st_(st), transport_(transport) {}

    static bool isFileNumber(int f) { return f >= core::fileNumberMin && f <= core::fileNumberMax; }

    OpenFile& operator[](int f) { return files_[static_cast<std::size_t>(f)]; }
    const OpenFile& operator[](int f) const { return files_[static_cast<std::size_t>(f)]; }
    // The file of number f, when it is open in role on slot s.
    OpenFile* fileOf(int f, Role role, int s);
    // The lowest free file number, 0 when all are in use.
    int findFree() const;
    // File numbers the peer of slot s holds here: transfers with it either way.
    int heldBy(int s) const;
    // Files being sent or received.
    int openCount() const;
    // Whether a file of that name is being received from slot s.
    bool receives(int s, std::string_view name) const;

    bool isOpenForSending(int f) const override;
    bool isOpenForReceiving(int f) const override;

    // Number f is free again: what its file held is let go, a writer's file thrown away.
    void clear(int f);

private:
    core::NodeState& st_;
    const core::Transport& transport_;
    std::array<OpenFile, core::fileNumberMax + 1> files_;
};

}  // namespace qb::sharing
