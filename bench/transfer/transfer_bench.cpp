// A download between two whole nodes over loopback, on the lane and on the plain wire, beside
// the bare exchange that moves the same bytes the plain wire's way (one full chunk in flight, a
// short answer for the next), a plain TCP stream of the same bytes (the link's own limit), and
// the same download while the transfers list watches it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHostAddress>
#include <cstdio>
#include <memory>
#include <string>

#include "lockstep.h"
#include "nodepair.h"
#include "ratioreporter.h"
#include "stream.h"
#include "ui/transferswindow.h"

namespace qb::bench {

// Made once for the whole run and dropped before the application object goes.
std::unique_ptr<NodePair> pairMade, plainPairMade;
std::unique_ptr<LockStep> exchangeMade;
std::unique_ptr<ui::TransfersWindow> watching;
std::unique_ptr<Stream> streamMade;

namespace {

constexpr long long mebibyte = 1024 * 1024;
const long long sizes[] = {1 * mebibyte, 8 * mebibyte, 64 * mebibyte};

std::string fileName(long long bytes) { return "file-" + std::to_string(bytes) + ".bin"; }

// Every size is shared and listed before the first download.
NodePair& nodes(bool lane = true) {
    auto& made = lane ? pairMade : plainPairMade;
    if (made) return *made;
    made = lane ? std::make_unique<NodePair>("127.0.0.41", "127.0.0.42", true)
                : std::make_unique<NodePair>("127.0.0.44", "127.0.0.45", false);
    if (!made->ready()) return *made;
    for (const long long size : sizes) made->share(fileName(size), static_cast<std::size_t>(size));
    if (!made->list()) std::fprintf(stderr, "the listing did not come\n");
    return *made;
}

// Download on the lane (arg 1) or on the plain wire (arg 0).
void download(benchmark::State& state, bool lane) {
    NodePair& pair = nodes(lane);
    if (!pair.ready()) {
        state.SkipWithError("the nodes did not connect");
        return;
    }
    const long long size = state.range(0);
    const std::string name = fileName(size);
    for (auto _ : state) {
        // Each download takes a free name: replacing the last one would add the removal of a
        // file as large to every download after the first, and so would the flush that writes
        // down the removal.
        state.PauseTiming();
        pair.removeDownloaded(name);
        // The rows of the downloads before go, as a user would clear them.
        pair.ann().cmdClearTransfers_Click();
        state.ResumeTiming();
        if (!pair.download(name, 300'000)) {
            state.SkipWithError("the download did not finish");
            return;
        }
    }
    if (pair.downloadedBytes(name) != static_cast<std::uintmax_t>(size) ||
        !pair.downloadedWhole(name) || pair.boxesShown() != 0)
        state.SkipWithError("the downloaded file is not whole");
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_Download(benchmark::State& state) {
    if (watching) watching->hide();
    download(state, true);
}
void BM_PlainDownload(benchmark::State& state) {
    if (watching) watching->hide();
    download(state, false);
}

// Ann's transfers list is open on the screen, its row following the download.
void BM_DownloadWatched(benchmark::State& state) {
    NodePair& pair = nodes();
    if (pair.ready() && !watching) watching = std::make_unique<ui::TransfersWindow>(pair.ann());
    if (watching) watching->open();
    download(state, true);
}

void BM_Stream(benchmark::State& state) {
    if (!streamMade) streamMade = std::make_unique<Stream>(QHostAddress("127.0.0.46"));
    if (!streamMade->ready()) {
        state.SkipWithError("the loopback connection failed");
        return;
    }
    const long long size = state.range(0);
    for (auto _ : state) {
        if (!streamMade->run(static_cast<std::size_t>(size), 300'000)) {
            state.SkipWithError("the stream stalled");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

LockStep* exchange(benchmark::State& state) {
    if (!exchangeMade) exchangeMade = std::make_unique<LockStep>(QHostAddress("127.0.0.43"));
    if (exchangeMade->ready()) return exchangeMade.get();
    state.SkipWithError("the loopback connection failed");
    return nullptr;
}

void BM_LockStep(benchmark::State& state) {
    LockStep* bare = exchange(state);
    if (!bare) return;
    const long long size = state.range(0);
    for (auto _ : state) {
        if (!bare->run(static_cast<std::size_t>(size), 300'000)) {
            state.SkipWithError("the exchange stalled");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The bare exchange reading the same file from Bob's share folder and saving a copy, with the
// node's own file code and, like the download, under a free name each time.
void BM_LockStepFiles(benchmark::State& state) {
    LockStep* bare = exchange(state);
    NodePair& pair = nodes();
    if (!bare || !pair.ready()) return;
    const long long size = state.range(0);
    const std::string source = pair.sharedPath(fileName(size));
    const std::string target = pair.sparePath("copy.bin");
    for (auto _ : state) {
        state.PauseTiming();
        removeSettled(target);
        state.ResumeTiming();
        if (!bare->runWithFiles(source, target, 300'000)) {
            state.SkipWithError("the exchange stalled");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void sizesOf(benchmark::internal::Benchmark* b) {
    for (const long long size : sizes) b->Arg(size);
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Stream)->Apply(sizesOf);
BENCHMARK(BM_Download)->Apply(sizesOf);
BENCHMARK(BM_PlainDownload)->Apply(sizesOf);
BENCHMARK(BM_LockStep)->Apply(sizesOf);
BENCHMARK(BM_LockStepFiles)->Apply(sizesOf);
BENCHMARK(BM_DownloadWatched)->Apply(sizesOf);

}  // namespace
}  // namespace qb::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication app(argc, argv);
    qb::bench::RatioReporter reporter({"BM_Download", "BM_Stream", "BM_PlainDownload",
                                       "BM_LockStep", "BM_LockStepFiles", "BM_DownloadWatched"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    qb::bench::watching.reset();
    qb::bench::pairMade.reset();
    qb::bench::plainPairMade.reset();
    qb::bench::exchangeMade.reset();
    qb::bench::streamMade.reset();
    benchmark::Shutdown();
    return 0;
}
