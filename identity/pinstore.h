#pragma once
// The peers' keys this node has met: trust on first use. The first key seen for a node ID is
// pinned; a later key for that ID is a changed key, never taken silently. Kept in an
// owner-only file of the data folder, saved at each change.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keystore.h"

namespace qb::identity {

struct Pin {
    std::string publicKeyDer;
    bool checked = false;  // the users compared the short code and said it matched
    // Where this node last connected to it and met it in TLS ("host:port"), or "".
    std::string reachedAt;
    bool operator==(const Pin&) const = default;
};

class PinStore {
public:
    static constexpr const char* fileName = "pins.cfg";
    // The file's first line; a file without it is not this store's.
    static constexpr std::string_view header = "qbpins1";

    // Reads the pins of folder (ending in "/"). A file that cannot be read, or holds a line
    // that is not a pin, is left as it is and never written over: the pins then live for this
    // run only, and problem() says why.
    PinStore(platform::KeyStore& keys, std::string folder);

    const Pin* find(const std::string& nodeId) const;
    // Pins the key under the ID; false, changing nothing, when the ID already has a pin.
    bool pin(const std::string& nodeId, std::string_view publicKeyDer);
    bool markChecked(const std::string& nodeId);
    // The ID pinned with this "host:port", or "".
    std::string idAt(const std::string& target) const;
    // The node was met at target: no other pin holds that place any more.
    void reachedAt(const std::string& nodeId, const std::string& target);
    // Drops the pin on purpose, so the next key for the ID is met as a first contact.
    bool forget(const std::string& nodeId);

    const std::map<std::string, Pin>& pins() const { return pins_; }
    // Empty while every change is saved.
    const std::string& problem() const { return problem_; }

private:
    void load();
    void save();

    platform::KeyStore& keys_;
    std::string path_;
    std::map<std::string, Pin> pins_;
    bool writable_ = true;
    std::string problem_;
};

}  // namespace qb::identity
