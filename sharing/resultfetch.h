#pragma once
// A search result downloaded in one step: the node that has the file is connected to when it
// is not yet, and asked for the file as soon as it has introduced itself; the request then
// shows in the transfers list as every download does.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/context.h"

namespace qb::core {
class Connections;
}  // namespace qb::core

namespace qb::sharing {

class Transfers;

// A result waits this long for its node to answer the connect and introduce itself; then it
// is forgotten (the connect's own lines have told why it did not come).
constexpr int resultFetchWaitMs = 40'000;
// Results waiting for their nodes at once; a further one lets the oldest go.
constexpr std::size_t resultFetchesMax = 16;

class ResultFetch {
public:
    ResultFetch(core::Context& ctx, core::Connections& connections, Transfers& transfers);

    // Double-click on row of lstSearch, or the download button for its selected row.
    void fetch(int row);

private:
    struct Waiting {
        std::string host;
        int port = 0;
        std::string name;
        std::int64_t sinceMs = 0;
    };
    // Asks the nodes that have introduced themselves for the results that wait for them.
    void serve();

    core::Context& ctx_;
    core::Connections& connections_;
    Transfers& transfers_;
    std::deque<Waiting> waiting_;
    // Serves once the introduction that has just come is answered.
    std::unique_ptr<platform::Timer> serveTimer_;
};

}  // namespace qb::sharing
