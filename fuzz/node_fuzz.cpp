// The whole node against a peer the fuzzer plays: the input is the peer's byte stream, cut
// into reads and spread over time, with Ann's user acting in between (fuzz/script.h). Every
// step must keep the node's invariants, and at the end a well-behaved peer must still be
// answered and the node must come back to rest.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzworld.h"
#include "fuzz/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qb::fuzz::FuzzWorld world;
    const bool trace = std::getenv("QB_FUZZ_TRACE") != nullptr;
    if (trace) {
        world.ann.net.watchReads([&world](const std::string&, std::string_view b) {
            std::string shown(b.substr(0, 72));
            for (char& c : shown)
                if (c < ' ' || c > '~') c = '.';
            std::fprintf(stderr, "%lld ms read %zu: %s\n",
                         static_cast<long long>(world.clock.nowMs()), b.size(), shown.c_str());
        });
    }
    world.connectPeer();
    world.check();
    qb::fuzz::Script script({reinterpret_cast<const char*>(data), size});
    while (const auto step = script.next()) world.play(*step);
    world.finish();
    // QB_FUZZ_TRACE=1 with an input as argument shows what Ann made of it.
    if (trace) {
        std::fprintf(stderr, "%s\n", world.ann.form().txtOutput.text().c_str());
        for (const auto& box : world.ann.view.boxes())
            std::fprintf(stderr, "box %s\n", box.text.c_str());
        for (const auto& path : world.ann.files.writesCommitted())
            std::fprintf(stderr, "saved %s\n", path.c_str());
    }
    return 0;
}
