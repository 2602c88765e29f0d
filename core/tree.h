#pragma once
// The connections tree: keyed entries on two levels, pictures by key, one selection.

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qb::core {

struct TreeEntry {
    std::string key;
    std::string text;
    std::string image;
    std::string selectedImage;
    std::string parentKey;  // empty for a top-level entry
    bool expanded = false;
};

class Tree {
public:
    enum class Change { Added, Removed, Selection, Expanded };
    using Listener = std::function<void(Change, const std::string& key)>;

    // False (and nothing changes) when the key is taken or the parent key is unknown.
    bool add(const std::string& parentKey, const std::string& key, const std::string& text,
             const std::string& image, const std::string& selectedImage);
    // Removes the entry and its children; false when the key is unknown.
    bool remove(const std::string& key);
    // Removes every entry named and the children of each, in one pass over the tree; gives
    // how many of the keys were there.
    std::size_t removeAll(const std::vector<std::string>& keys);
    bool contains(const std::string& key) const { return find(key) != nullptr; }
    const TreeEntry* find(const std::string& key) const;
    bool select(const std::string& key);  // "" clears the selection
    void expand(const std::string& key);
    const TreeEntry* selected() const { return find(selectedKey_); }
    const std::string& selectedKey() const { return selectedKey_; }
    // Entries in insertion order; children keep the order they were added in.
    const std::vector<TreeEntry>& entries() const { return entries_; }
    std::vector<const TreeEntry*> children(const std::string& parentKey) const;
    void onChange(Listener l) { listeners_.push_back(std::move(l)); }

private:
    void notify(Change c, const std::string& key) {
        for (auto& l : listeners_) l(c, key);
    }
    void reindex();

    std::vector<TreeEntry> entries_;
    // Where each key stands in entries_: a peer may report thousands of contacts, and every
    // lookup by key must not walk them all.
    std::unordered_map<std::string, std::size_t> index_;
    std::string selectedKey_;
    std::vector<Listener> listeners_;
};

// The chat transcript, lines each preceded by CR LF. Appends are announced with just the
// appended part, so a widget appends in place. It keeps at most transcriptBytesMax bytes; past
// that the oldest lines go, a quarter of the bound at a time, and the caret moves with the text
// it stood on (to the start when its text went). The newest line is always kept whole, however
// long.
class Transcript {
public:
    static constexpr std::size_t transcriptBytesMax = std::size_t{1} << 20;  // bytes

    using Listener = std::function<void(const std::string& appended, bool red)>;

    const std::string& text() const { return text_; }
    std::size_t caret() const { return caret_; }
    void appendLine(const std::string& line, bool red = false, bool moveCaret = true);
    void onAppend(Listener l) { listeners_.push_back(std::move(l)); }
    // The lines an appended piece adds: one for each CR LF it holds.
    static std::size_t linesIn(const std::string& piece);

private:
    void dropOldest();

    std::string text_;
    std::size_t caret_ = 0;
    std::vector<Listener> listeners_;
};

}  // namespace qb::core
