#include "core/tree.h"

#include <algorithm>

namespace qb::core {

const TreeEntry* Tree::find(const std::string& key) const {
    if (key.empty()) return nullptr;
    for (const auto& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

bool Tree::add(const std::string& parentKey, const std::string& key, const std::string& text,
               const std::string& image, const std::string& selectedImage) {
    if (key.empty() || contains(key)) return false;
    if (!parentKey.empty() && !contains(parentKey)) return false;
    entries_.push_back(TreeEntry{key, text, image, selectedImage, parentKey, false});
    notify(Change::Added, key);
    return true;
}

bool Tree::remove(const std::string& key) {
    if (!contains(key)) return false;
    // Children first, so every listener sees a consistent tree.
    std::vector<std::string> kids;
    for (const auto& e : entries_)
        if (e.parentKey == key) kids.push_back(e.key);
    for (const auto& k : kids) remove(k);
    if (selectedKey_ == key) {
        selectedKey_.clear();
        notify(Change::Selection, "");
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const TreeEntry& e) { return e.key == key; }),
                   entries_.end());
    notify(Change::Removed, key);
    return true;
}

bool Tree::select(const std::string& key) {
    if (!key.empty() && !contains(key)) return false;
    if (key == selectedKey_) return true;
    selectedKey_ = key;
    notify(Change::Selection, key);
    return true;
}

void Tree::expand(const std::string& key) {
    for (auto& e : entries_)
        if (e.key == key && !e.expanded) {
            e.expanded = true;
            notify(Change::Expanded, key);
        }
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
    if (moveCaret) caret_ = text_.size();
    for (auto& l : listeners_) l(piece, red);
}

}  // namespace qb::core
