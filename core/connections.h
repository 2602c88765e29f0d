#pragma once
// The life of a connection: connect or accept, the check about 600 ms later that starts the
// introductions, the peer's close, the user's drop, and the connection counter.

#include <memory>
#include <string>
#include <vector>

#include "core/context.h"

namespace qb::core {

class Connections {
  public:
    explicit Connections(Context& ctx) : ctx_(ctx) {}

    // Start-up: the listener on slot 0. False when the port cannot be taken.
    bool openListener();
    void closeAll();

    void cmdConnect_Click(const std::string& connectionIP);
    void cmdDrop_Click();
    int isAlreadyConnected(const std::string& address) const;  // -1 or 0
    void showConnectionCount();

    // The peer of slot s has identified itself.

  private:
    // Per slot: where it stands between connect or accept and close.
    struct Life {
        std::unique_ptr<platform::Timer> check;
        bool checkPending = false;
        bool counted = false;  // openCount includes this connection
    };

    Life& life(int slot);
    // The slot's connection is over (closed, dropped, failed, or the slot taken anew): what
    // it had half sent, queued or open goes.
    void forget(int slot);
    // A closed slot from 1 up, or a new one; 0 when no slot can be had.
    int chooseSlot();
    void createSlot();
    void startCheck(int slot);
    void onCheck(int slot);
    void onConnectionRequest(platform::RequestId id);
    void onPeerClose(int slot);
    void countDown();
    void dropFrom(int row, bool matched);
    void drop(int row);
    void freeSlot(int slot);

    Context& ctx_;
    std::vector<Life> lives_;
};

}  // namespace qb::core
