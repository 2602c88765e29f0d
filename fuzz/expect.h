#pragma once
// A broken invariant in a fuzz run: reported, then an abort, so that the fuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

namespace qb::fuzz {

inline void expect(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace qb::fuzz
