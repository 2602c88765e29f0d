// The assembler alone. The input opens with a header, then a script of reads and quiet times
// (fuzz/script.h):
//   byte 0       the clock at the start: 0, 10^6, near the largest or near the smallest value
//   byte 1       n = byte % 17 file numbers the slot has open, then n pairs of bytes:
//                number 2 + byte % 201, and the role (odd: sending, even: receiving)
// Whatever the bytes, the assembler holds no more than assemblyBytesMax, never leaves a message
// waiting past its deadline, and hands out exactly the bytes it was fed. Where a message ends
// may depend on the quiet times but never on how the bytes were cut into reads: every run of
// reads without a quiet of settleMs between them gives the same messages as one read of it all.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/framing.h"
#include "fuzz/expect.h"
#include "fuzz/script.h"

namespace {

using qb::core::Assembler;
using qb::fuzz::expect;
using qb::fuzz::Step;

class OpenNumbers : public qb::core::Expectations {
public:
    bool isOpenForSending(int f) const override { return inRange(f) && sending[f]; }
    bool isOpenForReceiving(int f) const override { return inRange(f) && receiving[f]; }
    std::bitset<qb::core::fileNumberMax + 1> sending, receiving;

private:
    static bool inRange(int f) { return f >= 0 && f <= qb::core::fileNumberMax; }
};

std::int64_t startMs(unsigned char selector) {
    constexpr std::int64_t margin = std::int64_t{1} << 40;  // more than any input can wait
    switch (selector % 4) {
        case 0:
            return 0;
        case 1:
            return 1'000'000;
        case 2:
            return std::numeric_limits<std::int64_t>::max() - margin;
        default:
            return std::numeric_limits<std::int64_t>::min() + margin;
    }
}

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const auto& p : parts) all += p;
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto take = [&input]() -> unsigned char {
        if (input.empty()) return 0;
        const auto b = static_cast<unsigned char>(input.front());
        input.remove_prefix(1);
        return b;
    };
    std::int64_t now = startMs(take());
    OpenNumbers open;
    for (int n = take() % 17; n > 0; --n) {
        const int number = qb::core::fileNumberMin + take() % 201;
        (take() & 1 ? open.sending : open.receiving).set(static_cast<std::size_t>(number));
    }

    Assembler assembler(&open);
    std::vector<std::string> out;
    std::vector<std::string> bursts;  // reads with no settling quiet between them
    std::int64_t lastReadMs = 0;
    qb::fuzz::Script script(input);
    while (const auto step = script.next()) {
        switch (step->kind) {
            case Step::Kind::Read:
                if (step->bytes.empty()) break;
                if (bursts.empty() || now - lastReadMs >= qb::core::settleMs) bursts.emplace_back();
                bursts.back() += step->bytes;
                lastReadMs = now;
                assembler.feed(step->bytes, now, out);
                break;
            case Step::Kind::Quiet:
                now += step->ms;
                assembler.poll(now, out);
                break;
            case Step::Kind::Action:
                assembler.feed({}, now, out);
                break;
        }
        expect(assembler.bufferedBytes() <= qb::core::assemblyBytesMax,
               "Assembler::bufferedBytes <= assemblyBytesMax");
        const auto deadline = assembler.deadlineMs();
        expect(!deadline || *deadline > now, "no message waits past its deadline");
    }
    assembler.poll(now + qb::core::settleMs, out);
    expect(assembler.bufferedBytes() == 0 && !assembler.deadlineMs(),
           "everything is handed out once the slot is quiet");
    if (assembler.discardedMessages() != 0) return 0;

    for (const auto& m : out) expect(!m.empty(), "no empty message");
    expect(joined(out) == joined(bursts), "the messages are exactly the bytes fed, in order");
    std::vector<std::string> whole;
    for (const auto& burst : bursts) {
        Assembler reference(&open);
        reference.feed(burst, 0, whole);
        reference.poll(qb::core::settleMs, whole);
    }
    expect(whole == out, "the same messages however the reads were cut");
    return 0;
}
