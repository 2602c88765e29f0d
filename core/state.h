#pragma once
// The state the whole node shares, under the names the rest of the program uses.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/framing.h"
#include "platform/socket.h"

namespace qb::core {

// Slot numbers stop here: the node table holds four 16-bit positions per slot.
constexpr int slotCountMax = 8191;
constexpr int defaultPort = 2001;
constexpr int connectionCheckMs = 600;

struct NodeState {
    // The wire's code page, chosen at start for the whole run.
    CodePage codePage;
    std::string appFolder;    // always ends in "/"
    std::string programFile;  // the executable's file name; empty when not known
    int slotCount = 0;
    int openCount = 0;
    int connectionPort = 0;
    int pendingSlot = 0;
    long failLineStart = 0;
    // fileSlots[f] for file numbers 2..202 (entries 0 and 1 unused): the peer's number, 0 free.
    std::array<int, fileNumberMax + 1> fileSlots{};
    int loggingEnabled = 0;  // 0 or -1
    std::string welcomeMessage;
    std::string outgoingChunk;
    std::string curName, curIP, curSlot, curShare;
    int voiceClipPending = 0;

    // Slot 0 is the listener; slots 1..slotCount are created one at a time, never destroyed.
    std::vector<std::unique_ptr<platform::Socket>> Winsock1;
    // Node table: four entries per slot (name, IP, slot, share flag) at fixed positions.
    std::vector<std::string> lstNodes;
    int lstNodesSelected = -1;
    // Sub-node lists, one per slot (index 0 belongs to no peer): name, IP, share per contact.
    std::vector<std::vector<std::string>> lstNodes_nodes{1};

    // Fills the current record from row k (slot k + 1) of the node table.
    void loadSlotRecord(int k) {
        auto at = [&](int i) -> const std::string& {
            return lstNodes.at(static_cast<std::size_t>(i));
        };
        curName = at(4 * k);
        curIP = at(4 * k + 1);
        curSlot = at(4 * k + 2);
        curShare = at(4 * k + 3);
        lstNodesSelected = 4 * k + 3;
    }
    int slotState(int slot) const {
        if (slot < 0 || slot >= static_cast<int>(Winsock1.size()) || !Winsock1[slot]) return 0;
        return Winsock1[slot]->state();
    }
};

}  // namespace qb::core
