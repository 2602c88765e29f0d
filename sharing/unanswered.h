#pragma once
// Requests and offers this node has sent that the peer has not answered yet: a requestFile
// (asked by the user, or in answer to the peer's uploadingFile) waits for the peer's makeFile,
// an uploadingFile for the peer's requestFile. Each keeps the message its answer ends the pause
// of, and its row in the transfers list.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/framing.h"
#include "core/transport.h"
#include "sharing/transferrows.h"

namespace qb::sharing {

// Requests and offers one connection may have unanswered at once; past it the oldest goes.
constexpr std::size_t unansweredPerSlotMax = 256;

struct UnansweredAsk {
    enum class Direction { In, Out };
    int slot;
    std::string name;
    Direction direction;
    core::Sender::MessageNumber ask;  // the request or offer on the slot's transport
    // In: the peer offered the file, so it may not replace one that is there.
    bool peerUpload = false;
    // In: the user asked to keep the file of that name that is there, so this one takes a
    // free name.
    bool keepBoth = false;
    int record = 0;  // its row in the transfer records, 0 for none
};

class Unanswered {
public:
    Unanswered(core::Transport& transport, TransferRows& rows)
        : transport_(transport), rows_(rows) {}

    const std::vector<UnansweredAsk>& all() const { return asks_; }
    // A request or offer sent on slot s as message ask; the slot's oldest goes, its row ended,
    // when it has unansweredPerSlotMax.
    UnansweredAsk& add(int s, const std::string& name, UnansweredAsk::Direction d,
                       core::Sender::MessageNumber ask, bool peerUpload = false);
    // The peer's answer has come: the peer has read the request or offer, whose pause can end.
    std::optional<UnansweredAsk> take(int s, const std::string& name, UnansweredAsk::Direction d);
    // The user cancelled the row: whatever of it is unanswered is forgotten.
    void forgetRow(int record);
    // The slot's connection is gone: its rows end, saying why.
    void slotClosed(int slot, const std::string& reason);

private:
    core::Transport& transport_;
    TransferRows& rows_;
    std::vector<UnansweredAsk> asks_;
};

}  // namespace qb::sharing
