// A share folder of many files: reading it into the lists, answering a listing request,
// taking a peer's listing in, and searching the names, on one node whose peer is played by
// hand over the simulated network.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "sharing/search.h"
#include "sharinghost.h"

namespace qb::bench {
namespace {

// One host per folder size for the whole run: making 10,000 files is not what is measured.
SharingHost& hostWith(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<SharingHost>> hosts;
    auto& host = hosts[count];
    if (!host) {
        host = std::make_unique<SharingHost>();
        host->share(fileNames(count));
    }
    return *host;
}

std::string listingOf(const std::vector<std::string>& names) {
    std::string text = "showFiles," + std::to_string(names.size());
    for (const auto& n : names) text += "," + n;
    return text;
}

// The listing a peer on the plain wire is given: the names the code page holds, in it.
std::string plainListingOf(node::Node& node) {
    const core::CodePage& cp = node.codePage();
    std::vector<std::string> names;
    for (const auto& n : node.frmMain().File2.items())
        if (cp.holds(n)) names.push_back(cp.fromUtf8(n).bytes);
    return listingOf(names);
}

void counts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(3000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
}

void BM_ReadShareFolder(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    SharingHost& host = hostWith(count);
    for (auto _ : state) host.node().setShareFolder(host.shareFolder().string());
    if (host.node().frmMain().File2.count() != static_cast<int>(count))
        state.SkipWithError("the folder did not read whole");
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AnswerDirRequest(benchmark::State& state) {
    SharingHost& host = hostWith(static_cast<std::size_t>(state.range(0)));
    const std::string want = plainListingOf(host.node());
    for (auto _ : state) {
        if (!host.exchange("requestDir,null", [&] { return host.peerGot(); })) {
            state.SkipWithError("no listing came");
            return;
        }
        state.PauseTiming();
        const auto got = host.take();
        if (got.size() != 1 || got[0] != want) state.SkipWithError("the listing is not whole");
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ShowHostFiles(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    SharingHost& host = hostWith(1000);
    auto& list = host.node().frmMain().lstFiles;
    const std::string listing = listingOf(fileNames(static_cast<std::size_t>(count)));
    for (auto _ : state) {
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
        if (!host.exchange(listing, [&] { return list.count() == count; })) {
            state.SkipWithError("the listing did not fill the list");
            return;
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A search request reaches a node sharing count files; it answers with what matches.
void searchMatch(benchmark::State& state, const std::string& text) {
    SharingHost& host = hostWith(static_cast<std::size_t>(state.range(0)));
    const std::string request = "searchFor," + text + ",Eve,10.0.0.9,null";
    for (auto _ : state) {
        if (!host.exchange(request, [&] { return host.peerGot(); })) {
            state.SkipWithError("no answer came");
            return;
        }
        state.PauseTiming();
        host.take();
        host.wait(sharing::searchRepeatWindowMs);  // the same search is answered once a while
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SearchMatchFew(benchmark::State& state) { searchMatch(state, "mix_tape 12"); }
void BM_SearchMatchAll(benchmark::State& state) { searchMatch(state, " "); }

// The answer to one's own search comes back with count names.
void BM_ShowSearchResults(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    SharingHost& host = hostWith(1000);
    auto& form = host.node().frmConnect();
    std::string results = "Update your Quinbarrow";
    for (const auto& n : fileNames(static_cast<std::size_t>(count))) results += "*" + n;
    const std::string answer = "fileFound," + results + ",Ann,10.0.0.7,Bob," +
                               host.node().frmMain().txtLocalIP.get() + ",null";
    for (auto _ : state) {
        state.PauseTiming();
        form.lstSearch.clear();
        form.lstSearchIP.clear();
        form.lstSearchFor.clear();
        form.lstSearchFacts.clear();
        state.ResumeTiming();
        if (!host.exchange(answer, [&] { return form.lstSearch.count() == count; })) {
            state.SkipWithError("the results did not fill the list");
            return;
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ReadShareFolder)->Apply(counts);
BENCHMARK(BM_AnswerDirRequest)->Apply(counts);
BENCHMARK(BM_ShowHostFiles)->Apply(counts);
BENCHMARK(BM_SearchMatchFew)->Apply(counts);
BENCHMARK(BM_SearchMatchAll)->Apply(counts);
BENCHMARK(BM_ShowSearchResults)->Apply(counts);

}  // namespace
}  // namespace qb::bench
