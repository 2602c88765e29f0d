// The assembler on the two streams it meets most: full file chunks back to back, and chat
// lines that trickle in one byte at a time and end only by the quiet after them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/framing.h"

namespace qb::bench {
namespace {

struct ReceivingFive : core::Expectations {
    bool isOpenForSending(int) const override { return false; }
    bool isOpenForReceiving(int f) const override { return f == 5; }
};

std::string chunkMessage(unsigned seed) {
    std::string m = "moreFile,5,";
    for (std::size_t i = 0; i < core::chunkBytes; ++i)
        m += static_cast<char>((i * 131 + seed * 7) & 0xFF);
    return m;
}

// 256 full chunks (about 1 MB) arriving in reads of range(0) bytes.
void BM_AssemblerChunks(benchmark::State& state) {
    ReceivingFive open;
    std::string stream;
    for (unsigned k = 0; k < 256; ++k) stream += chunkMessage(k);
    const auto readBytes = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> out;
    std::int64_t nowMs = 0;
    core::Assembler assembler(&open);
    for (auto _ : state) {
        out.clear();
        for (std::size_t at = 0; at < stream.size(); at += readBytes)
            assembler.feed(std::string_view(stream).substr(at, readBytes), nowMs, out);
        if (out.size() != 256) state.SkipWithError("chunks were lost");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(stream.size()));
}

// One chat line of range(0) bytes, one byte per read, then the quiet that ends it.
void BM_AssemblerChatByteByByte(benchmark::State& state) {
    const std::string line =
        "print,Ann: " + std::string(static_cast<std::size_t>(state.range(0)), 'h');
    std::vector<std::string> out;
    std::int64_t nowMs = 0;
    core::Assembler assembler;
    for (auto _ : state) {
        out.clear();
        for (const char c : line) assembler.feed(std::string_view(&c, 1), nowMs, out);
        nowMs += core::settleMs;
        assembler.poll(nowMs, out);
        if (out.size() != 1 || out[0].size() != line.size()) state.SkipWithError("line lost");
        nowMs += core::sendPauseMs;
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(line.size()));
}

BENCHMARK(BM_AssemblerChunks)->Arg(4075)->Arg(65536)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssemblerChatByteByByte)
    ->RangeMultiplier(8)
    ->Range(64, 32768)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qb::bench
