/*
 * Splits a typed connect target into address and port at its single colon, and returns the text
 * whole, without a port, whenever that split does not hold.
 */
#include "core/address.h"

#include <algorithm>

namespace qb::core {

namespace {

constexpr int portMax = 65'535;
constexpr std::size_t portDigitsMax = 5;

}  // namespace

std::optional<int> parsePort(std::string_view digits) {
    // Capping the length first keeps the sum below at 99999 or less, so it cannot overflow;
    // "00080" still passes as 80.
    if (digits.empty() || digits.size() > portDigitsMax ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int port = 0;
    for (const char c : digits) port = port * 10 + (c - '0');
    if (port < 1 || port > portMax) return std::nullopt;
    return port;
}

ConnectTarget splitConnectTarget(const std::string& typed) {
    const auto colon = typed.find(':');
    // A second colon, as in "::1", means no split.
    if (colon == std::string::npos || colon == 0 || typed.find(':', colon + 1) != std::string::npos)
        return {typed, std::nullopt};
    const auto port = parsePort(std::string_view(typed).substr(colon + 1));
    // "host:" and "host:70000" both keep their colon and tail.
    if (!port) return {typed, std::nullopt};
    return {typed.substr(0, colon), port};
}

}  // namespace qb::core
