#pragma once
// How badly a simulated link treats the bytes on it. The defaults make a clean, fast LAN.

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
};

}  // namespace qb::sim
