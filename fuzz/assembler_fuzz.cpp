// The assembler alone. The input opens with a header, then a script of reads and quiet times
// (fuzz/script.h):
//   byte 0       the clock at the start: 0, 10^6, near the largest or near the smallest value
//   byte 1       n = byte % 17 file numbers the slot has open, then n pairs of bytes:
//                number 2 + byte % 201, and the role (odd: sending, even: receiving)
// Whatever the bytes, the assembler holds no more than assemblyBytesMax, never leaves a message
// waiting past its deadline, and hands out exactly the bytes it was fed, in order (the rest of
// a chunk that a quiet time ended short comes with the chunk's head again, and a file that can
// no longer be told apart is given up with a chunk longer than the rest may be). Where a
// message ends may depend on the quiet times but never on how the bytes that arrived at one
// moment were cut into reads: the same script with those reads joined gives the same messages.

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

// Whether the messages are the stream, in order: each is the stream's next bytes, or the next
// bytes under a chunk head of its own ("moreFile,", digits, ","), or a head followed by NULs
// only that takes nothing from the stream.
bool inOrder(const std::vector<std::string>& messages, std::string_view stream) {
    for (const auto& m : messages) {
        if (stream.substr(0, m.size()) == m) {
            stream.remove_prefix(m.size());
            continue;
        }
        const std::string_view head = "moreFile,";
        if (m.compare(0, head.size(), head) != 0) return false;
        std::size_t at = head.size();
        while (at < m.size() && m[at] >= '0' && m[at] <= '9') ++at;
        if (at == head.size() || at == m.size() || m[at] != ',') return false;
        const std::string_view rest = std::string_view(m).substr(at + 1);
        if (!rest.empty() && stream.substr(0, rest.size()) == rest) {
            stream.remove_prefix(rest.size());
            continue;
        }
        if (rest.find_first_not_of('\0') != std::string_view::npos) return false;
    }
    return stream.empty();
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

    const std::int64_t startedMs = now;
    Assembler assembler(&open);
    std::vector<std::string> out;
    std::string fed;
    std::vector<Step> steps;
    qb::fuzz::Script script(input);
    while (const auto step = script.next()) {
        steps.push_back(*step);
        switch (step->kind) {
            case Step::Kind::Read:
                fed += step->bytes;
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
    assembler.poll(now + qb::core::unfinishedWaitMs, out);
    expect(assembler.bufferedBytes() == 0 && !assembler.deadlineMs(),
           "everything is handed out once the slot is quiet");
    if (assembler.discardedMessages() != 0) return 0;

    for (const auto& m : out) expect(!m.empty(), "no empty message");
    expect(inOrder(out, fed), "the messages are exactly the bytes fed, in order");
    Assembler reference(&open);
    std::vector<std::string> whole;
    std::string pending;  // the reads of one moment, joined
    now = startedMs;
    auto flush = [&] {
        if (!pending.empty()) reference.feed(pending, now, whole);
        pending.clear();
    };
    for (const Step& step : steps) {
        if (step.kind == Step::Kind::Read) {
            pending += step.bytes;
            continue;
        }
        flush();
        if (step.kind == Step::Kind::Quiet) {
            now += step.ms;
            reference.poll(now, whole);
        } else {
            reference.feed({}, now, whole);
        }
    }
    flush();
    reference.poll(now + qb::core::unfinishedWaitMs, whole);
    expect(whole == out, "the same messages however the reads of a moment were cut");
    return 0;
}
