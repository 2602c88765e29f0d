#include "core/tree.h"

#include <algorithm>
#include <unordered_set>

namespace qb::core {

const TreeEntry* Tree::find(const std::string& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

bool Tree::add(const std::string& parentKey, const std::string& key, const std::string& text,
               const std::string& image, const std::string& selectedImage) {
    if (key.empty() || contains(key)) return false;
    if (!parentKey.empty() && !contains(parentKey)) return false;
    entries_.push_back(TreeEntry{key, text, image, selectedImage, parentKey, false});
    index_[key] = entries_.size() - 1;
    notify(Change::Added, key);
    return true;
}

bool Tree::remove(const std::string& key) { return removeAll({key}) != 0; }

std::size_t Tree::removeAll(const std::vector<std::string>& keys) {
    std::unordered_set<std::string> doomed;
    for (const auto& k : keys)
        if (contains(k)) doomed.insert(k);
    // Counted before descendants join the set, and duplicates collapse in it: naming "a" twice and
    // an unknown "x" gives 1, however many children "a" has.
    const std::size_t found = doomed.size();
    if (found == 0) return 0;
    // A child is added after its parent and goes with it, so one pass finds every descendant.
    std::vector<std::string> gone;
    for (const auto& e : entries_) {
        // A top-level entry's empty parentKey never matches here, because add refuses empty keys.
        if (!doomed.count(e.key) && !doomed.count(e.parentKey)) continue;
        doomed.insert(e.key);
        gone.push_back(e.key);
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const TreeEntry& e) { return doomed.count(e.key) != 0; }),
                   entries_.end());
    // Erasing shifts the later entries down, so the stored positions must be rebuilt before the
    // next lookup.
    reindex();
    if (doomed.count(selectedKey_)) {
        selectedKey_.clear();
        notify(Change::Selection, "");
    }
    // Children first, so every listener sees a consistent tree.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) notify(Change::Removed, *it);
    return found;
}

void Tree::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].key] = i;
}

bool Tree::select(const std::string& key) {
    if (!key.empty() && !contains(key)) return false;
    if (key == selectedKey_) return true;
    selectedKey_ = key;
    notify(Change::Selection, key);
    return true;
}

void Tree::expand(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end() || entries_[it->second].expanded) return;
    entries_[it->second].expanded = true;
    notify(Change::Expanded, key);
}

std::vector<const TreeEntry*> Tree::children(const std::string& parentKey) const {
    std::vector<const TreeEntry*> out;
    for (const auto& e : entries_)
        if (e.parentKey == parentKey) out.push_back(&e);
    return out;
}

void Transcript::appendLine(const std::string& line, bool red, bool moveCaret) {
    std::string piece = "\r\n" + line;
    text_ += piece;
    // Set before the trim, so that dropOldest moves the caret along with the text.
    if (moveCaret) caret_ = text_.size();
    if (text_.size() > transcriptBytesMax) dropOldest();
    for (auto& l : listeners_) l(piece, red);
}

std::size_t Transcript::linesIn(const std::string& piece) {
    std::size_t lines = 0;
    for (std::size_t at = piece.find("\r\n"); at != std::string::npos;
         at = piece.find("\r\n", at + 2))
        ++lines;
    return lines;
}

void Transcript::dropOldest() {
    // Down to three quarters of the bound, so that the next lines append without moving the
    // text again; cut where a line starts, never into the newest line.
    const std::size_t newest = text_.rfind("\r\n");
    // Runs only when the text exceeds the bound, so the subtraction cannot wrap. At 1,048,600
    // bytes the search starts at 262,168, leaving at most 786,432 unless the newest line is
    // longer.
    std::size_t cut = text_.find("\r\n", text_.size() - transcriptBytesMax / 4 * 3);
    if (cut == std::string::npos || cut > newest) cut = newest;
    // The newest line is the whole text, so nothing older is left to drop.
    if (cut == 0) return;
    text_.erase(0, cut);
    caret_ = caret_ > cut ? caret_ - cut : 0;
}

}  // namespace qb::core
