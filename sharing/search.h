#pragma once
// Searching the network for file names: the request travels from node to node, each adding
// itself to the path; every sharing node with matches answers back along that path.

#include <cstddef>
#include <string>
#include <vector>

#include "core/context.h"
#include "sharing/foundat.h"
#include "sharing/recentsearches.h"

namespace qb::core {
class Connections;
class Dispatcher;
}  // namespace qb::core

namespace qb::sharing {

class Listing;

// A node handles one search (its text, from the same starting node) once in this time; the
// copies that reach it by other ways meanwhile are dropped. The same search coming again the
// way the handled copy came is its user asking again, and is handled again.
constexpr int searchRepeatWindowMs = 10'000;
// The copies of one search that come by other ways arrive close together. From the neighbour
// the handled copy came from, but along another path (a node further back took another copy
// first), the search is its user's next request only once this long has passed; sooner it is
// a second copy from a node that passes on every copy it gets.
constexpr int searchAskedAgainAfterMs = 500;
// The longest path a node accepts, in (name, address) pairs: where a node does not recognise
// itself (an address translator), a search would otherwise circle without end.
constexpr int searchPathPairsMax = 64;
// Searches remembered at once for the window above; the oldest is forgotten first.
constexpr std::size_t searchesRememberedMax = 4096;
// The longest search text, and the longest name or address on its path, in bytes. A search
// with a longer one is neither passed on nor answered.
constexpr std::size_t searchTextBytesMax = 255;
constexpr std::size_t searchPathFieldBytesMax = 255;
// The shortest search text, in characters, that the user may send and that a peer's search
// must have to be answered or passed on.
constexpr std::size_t searchTextCharactersMin = 3;
// The longest a search can be after its verb within those bounds: its text and the longest
// path, then "null". Anything longer is dropped before its fields are read.
constexpr std::size_t searchMessageBytesMax =
    searchTextBytesMax + 1 + searchPathPairsMax * 2 * (searchPathFieldBytesMax + 1) + 4;
// This node's own latest searches, in searches, that an answer's rows are matched against to
// mark each row with the search it answers; older ones are forgotten first.
constexpr std::size_t ownSearchesKeptMax = 16;

class Search {
public:
    Search(core::Context& ctx, core::Dispatcher& dispatcher, core::Connections& connections,
           Listing& listing);

    // "Search...", and Enter in txtSearch (true when the key was Enter and has been handled).
    void cmdSearch_Click();
    bool txtSearch_KeyPress(int keyAscii);
    // A click on row index of lstSearch.
    void lstSearch_Click(int index);

    // item becomes what list holds before its first "*", list what follows it.
    static void cutResult(std::string& item, std::string& list);

private:
    void answerSearch(int p, std::string t, std::string rest);
    void handleFileFound(int slot, std::string rest);
    // found: what the lane told of the answer (port 0: nothing).
    void showResults(int slot, std::string r, const std::string& an, const std::string& aa,
                     const Found& found);
    // Sends an answer on the slot, on the lane behind what is known of it (foundAt).
    void sendAnswer(int slot, const Found& found, const std::string& fileFound);
    // The shared files whose names hold t, of those the peer of slot p is offered; sizes,
    // when given, their sizes as foundAt carries them.
    std::string matches(const std::string& t, int p, std::string* sizes = nullptr) const;
    // A text as the plain wire carries it. A search that came through a plain peer holds "?"
    // where the code page lacks a character: its names and text are compared in this form, so
    // that it is the same search, passing the same nodes, as one that came on the lane.
    std::string plainForm(const std::string& text) const;
    // The items of a fileFound's result list ("*" between them) whose names the code page holds.
    std::string heldResults(const std::string& r) const;
    // The text of the latest own search that file names, or else the latest one.
    const std::string& searchAnswered(const std::string& file) const;
    // The slot's peer sent a search longer than the bounds: said once per connection.
    void refuseOversized(int p);

    core::Context& ctx_;
    core::Connections& connections_;
    Listing& listing_;
    RecentSearches recent_{searchesRememberedMax, searchRepeatWindowMs, searchAskedAgainAfterMs};
    // Per slot: the connection already told that its long searches are dropped.
    std::vector<unsigned long> toldOversized_;
    FoundAt foundAt_{ctx_.transport};
    // This node's own searches, the latest last.
    std::vector<std::string> ownSearches_;
};

}  // namespace qb::sharing
