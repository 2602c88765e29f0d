#pragma once
// How badly a simulated link treats the bytes on it. The defaults make a clean, fast LAN.

#include <cstddef>

namespace qb::sim {

struct Faults {
    int latencyMs = 1;  // every connect step, write and close takes at least this long
    int jitterMs = 0;   // up to this much more per write; the order per direction holds
    // Chance that a write is split into random pieces (single bytes included), which then
    // arrive one after another within pieceSpreadMs.
    double cutProbability = 0.0;
    int pieceSpreadMs = 3;
    // Chance that a piece due within joinWindowMs of the one being delivered arrives
    // together with it, as one read.
    double joinProbability = 0.0;
    int joinWindowMs = 2;
    // Chance that, after a piece of a cut write, the rest of the stream is held back for
    // stallMinMs to stallMaxMs, as a lost segment waits for its retransmission: the rest of
    // that message and everything sent after it then arrive late, in order, often together.
    // Only a write longer than one segment can stall inside.
    double stallProbability = 0.0;
    int stallMinMs = 200;
    int stallMaxMs = 1200;
    unsigned segmentBytes = 1448;
    // The writing system's send buffer: with 0, a write is reported written once the peer has
    // read it; with more, at once while the bytes on their way fit in it, as a real system
    // takes them before the peer has them.
    std::size_t sendBufferBytes = 0;
    // The link's rate in each direction, bytes per millisecond; 0 for no limit. A write is on
    // the wire behind the ones before it, for its size at this rate, before its latency.
    double bytesPerMs = 0.0;
};

}  // namespace qb::sim
