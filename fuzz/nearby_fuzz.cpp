// Datagrams from the local network to the nodes-nearby port. The first byte of the input picks
// what the rest is:
//   0  one datagram: taken or not, and one taken encodes again to a datagram that parses to
//      the same facts, every field within its bounds
//   1  datagrams, each a length byte, a sender byte and its bytes, heard by a running node on
//      a simulated link: its table stays within its bounds, never lists the node itself, and
//      the list shows the table once it has followed
// Anyone on the network can send anything to the port.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "discovery/discovery.h"
#include "fuzz/expect.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simdatagrams.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"

namespace {

using namespace qb::discovery;
using qb::fuzz::expect;

void oneDatagram(std::string_view bytes) {
    const auto d = parseDatagram(bytes);
    if (!d) return;
    expect(validNodeId(d->facts.nodeId), "a datagram taken has a valid node ID");
    if (d->kind == Datagram::Kind::Query) {
        expect(parseDatagram(encodeQuery(d->facts.nodeId))->facts.nodeId == d->facts.nodeId,
               "a query encodes again to itself");
        return;
    }
    const auto& a = d->facts;
    expect(validName(a.name) && a.port >= 1 && a.port <= 65535 && a.lanes.size() <= lanesMax,
           "an announcement taken has every field in bounds");
    const std::string again = encodeAnnouncement(a);
    expect(!again.empty() && again.size() <= bytes.size(), "an announcement taken encodes again");
    const auto back = parseDatagram(again);
    expect(back && back->facts == a, "an announcement encoded again parses to the same facts");
}

void heardByANode(std::string_view input) {
    qb::sim::SimClock clock;
    qb::sim::SimScheduler scheduler(clock);
    qb::sim::SimTimers timers(scheduler);
    qb::sim::SimLan lan(scheduler);
    qb::sim::SimDatagramSocket socket(lan, "10.0.0.1");
    NearbyForm form;
    const std::string own = "00000000000000aa";
    Discovery d({timers, clock, &socket, nullptr, form,
                 [&] {
                     return Announcement{own, "me", 2001, {1}, ""};
                 },
                 nullptr, nullptr, nullptr});
    d.start();
    std::size_t at = 0;
    while (at + 2 <= input.size()) {
        const std::size_t n = static_cast<unsigned char>(input[at]);
        const int from = static_cast<unsigned char>(input[at + 1]);
        at += 2;
        const std::string_view bytes = input.substr(at, std::min(n, input.size() - at));
        at += bytes.size();
        // Sender 0 is the node itself, heard back.
        lan.inject(std::string(bytes),
                   "10.0." + std::to_string(from % 4) + "." + std::to_string(from), "group");
        scheduler.runFor(from * 100);
    }
    // The list follows the table within listDelayMs: the check waits for a quiet spell of
    // that length (rows may still age out meanwhile).
    auto ids = [&] {
        std::string all;
        for (const auto& row : d.table().nodes()) all += row.facts.nodeId + row.address + ";";
        return all;
    };
    for (int i = 0; i < 1000; ++i) {
        const std::string before = ids();
        scheduler.runFor(listDelayMs + 1);
        if (ids() == before) break;
    }
    const auto& nodes = d.table().nodes();
    expect(nodes.size() <= NearbyTable::nodesMax, "the table stays within nodesMax");
    std::map<std::string, std::size_t> perAddress;
    for (const auto& row : nodes) {
        expect(row.facts.nodeId != own, "the node never lists itself");
        expect(++perAddress[row.address] <= NearbyTable::nodesPerAddressMax,
               "an address holds no more than its share of rows");
        expect(std::count_if(
                   nodes.begin(), nodes.end(),
                   [&](const NearbyNode& o) { return o.facts.nodeId == row.facts.nodeId; }) == 1,
               "one row per node ID");
    }
    expect(static_cast<std::size_t>(form.lstNearby.count()) == nodes.size(),
           "the list shows the table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        oneDatagram(input);
    else
        heardByANode(input);
    return 0;
}
