/*
 * Keeps a map from node ID to pinned key in memory and mirrors it to one private file. The
 * constructor fills the map through load, which checks each line against the hash of its key; a
 * later change edits the map first and then calls save, which rewrites the whole file. The flag
 * writable_ links the two: once load finds the file unreadable or foreign in some part, save does
 * nothing and changes last for this run.
 */
#include "identity/pinstore.h"

#include <sstream>

#include "identity/nodeid.h"

namespace qb::identity {

namespace {

std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes only what toHex writes: lower-case digits in pairs. An empty text is refused too, so a
// line without a key field is no pin.
std::optional<std::string> fromHex(std::string_view hex) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]), low = value(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

}  // namespace

PinStore::PinStore(platform::KeyStore& keys, std::string folder)
    : keys_(keys), path_(std::move(folder) + fileName) {
    load();
}

const Pin* PinStore::find(const std::string& nodeId) const {
    const auto it = pins_.find(nodeId);
    return it == pins_.end() ? nullptr : &it->second;
}

bool PinStore::pin(const std::string& nodeId, std::string_view publicKeyDer) {
    // emplace leaves an existing entry alone, so a second key for the ID neither replaces the
    // first nor clears its check mark.
    if (!pins_.emplace(nodeId, Pin{std::string(publicKeyDer), false, {}}).second) return false;
    save();
    return true;
}

bool PinStore::markChecked(const std::string& nodeId) {
    const auto it = pins_.find(nodeId);
    if (it == pins_.end()) return false;
    it->second.checked = true;
    save();
    return true;
}

std::string PinStore::idAt(const std::string& target) const {
    if (target.empty()) return {};
    for (const auto& [id, pin] : pins_)
        if (pin.reachedAt == target) return id;
    return {};
}

void PinStore::reachedAt(const std::string& nodeId, const std::string& target) {
    const auto it = pins_.find(nodeId);
    // A place is one field of the file: "host:port" has no blanks.
    if (it == pins_.end() || target.empty() || it->second.reachedAt == target ||
        target.find_first_of(" \t\r\n") != std::string::npos)
        return;
    // The place is taken from every other pin before it is given to this one, so idAt then finds
    // this ID for it.
    for (auto& [id, pin] : pins_)
        if (pin.reachedAt == target) pin.reachedAt.clear();
    it->second.reachedAt = target;
    save();
}

bool PinStore::forget(const std::string& nodeId) {
    if (pins_.erase(nodeId) == 0) return false;
    save();
    return true;
}

void PinStore::load() {
    const auto read = keys_.readPrivateFile(path_);
    // A missing file is no problem: the store stays writable and the first save creates it.
    if (!read.found) return;
    if (!read.bytes) {
        writable_ = false;
        problem_ = "it cannot be read";
        return;
    }
    // One pin a line: the node ID, 1 or 0 for checked, the public key in hexadecimal, and the
    // "host:port" it was last reached at when there is one. A pin whose key does not hash to
    // its ID was not written by this store. The good lines still
    // count: a pin kept protects even while the file cannot be saved.
    std::istringstream lines(*read.bytes);
    std::string line;
    if (!std::getline(lines, line) || line != header) {
        writable_ = false;
        problem_ = "it is not a file of pins";
        return;
    }
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string id, checked, hex, at;
        // A line without a place leaves at empty, which is how save writes a pin that has none.
        fields >> id >> checked >> hex >> at;
        const auto key = fromHex(hex);
        if (!key || (checked != "0" && checked != "1") || formatNodeId(keys_.sha256(*key)) != id) {
            writable_ = false;
            problem_ = "a line of it is not a pin";
            continue;
        }
        pins_[id] = Pin{*key, checked == "1", at};
    }
}

void PinStore::save() {
    if (!writable_) return;
    std::string bytes = std::string(header) + "\n";
    for (const auto& [id, pin] : pins_) {
        bytes += id + " " + (pin.checked ? "1" : "0") + " " + toHex(pin.publicKeyDer) +
                 (pin.reachedAt.empty() ? "" : " " + pin.reachedAt) + "\n";
    }
    // A failed write leaves writable_ set, so the next change tries again and clears the problem
    // if it succeeds.
    if (keys_.writePrivateFile(path_, bytes)) {
        problem_.clear();
    } else {
        problem_ = "it could not be saved";
    }
}

}  // namespace qb::identity
