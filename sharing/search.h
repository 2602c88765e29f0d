#pragma once
// Searching the network for file names: the request travels from node to node, each adding
// itself to the path; every sharing node with matches answers back along that path.

#include <cstdint>
#include <deque>
#include <string>

#include "core/context.h"

namespace qb::sharing {

class Listing;

// A node handles one search (its text, from the same starting node) once in this time; the
// copies that reach it by other ways meanwhile are dropped.
constexpr int searchRepeatWindowMs = 10'000;
// The longest path a node accepts, in (name, address) pairs: where a node does not recognise
// itself (an address translator), a search would otherwise circle without end.
constexpr int searchPathPairsMax = 64;
// Searches remembered at once for the window above.
constexpr std::size_t searchesRememberedMax = 4096;

class Search {
public:
    Search(core::Context& ctx, Listing& listing);

    // "Search...", and Enter in txtSearch (true when the key was Enter and has been handled).
    void cmdSearch_Click();
    bool txtSearch_KeyPress(int keyAscii);
    // A click on row index of lstSearch.
    void lstSearch_Click(int index);

    // item becomes what list holds before its first "*", list what follows it.
    static void cutResult(std::string& item, std::string& list);

private:
    void answerSearch(int p, const std::string& t, std::string rest);
    void handleFileFound(int slot, std::string rest);
    void showResults(int slot, std::string r, const std::string& an, const std::string& aa);
    std::string matches(const std::string& t) const;
    // True when the same search has been handled within the window; remembers it otherwise.
    bool seenRecently(const std::string& key);

    core::Context& ctx_;
    Listing& listing_;
    struct Seen {
        std::string key;
        std::int64_t atMs;
    };
    std::deque<Seen> seen_;  // oldest first
};

}  // namespace qb::sharing
