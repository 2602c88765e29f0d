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
};

}  // namespace qb::sim
