#pragma once
// What the user types into a connect box: an address, or an address and a port as
// "address:port" to reach a node that listens on another port than this one.

#include <optional>
#include <string>
#include <string_view>

namespace qb::core {

struct ConnectTarget {
    std::string host;
    std::optional<int> port;  // none: this node's own port
};

// A text ending in ":" and a port (1 to 65535, digits only) after an address without another
// ":" names both; any other text is an address as it stands.
ConnectTarget splitConnectTarget(const std::string& typed);
// A TCP port written as 1 to 5 digits, 1 to 65535; none for anything else.
std::optional<int> parsePort(std::string_view digits);

}  // namespace qb::core
