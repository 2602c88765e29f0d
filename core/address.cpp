/*
 * Splits the text of a connect box into host and port, and gives the whole text back as the host
 * when the port part does not fit.
 */
#include "core/address.h"

#include <algorithm>

namespace qb::core {

namespace {

constexpr int portMax = 65'535;
constexpr std::size_t portDigitsMax = 5;

}  // namespace

ConnectTarget splitConnectTarget(const std::string& typed) {
    const auto colon = typed.find(':');
    if (colon == std::string::npos || colon == 0 || typed.find(':', colon + 1) != std::string::npos)
        return {typed, std::nullopt};
    const std::string digits = typed.substr(colon + 1);
    // At most five digits keep stoi in range: "h:99999" converts, then fails the portMax test.
    if (digits.empty() || digits.size() > portDigitsMax ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {typed, std::nullopt};
    const int port = std::stoi(digits);
    if (port < 1 || port > portMax) return {typed, std::nullopt};
    return {typed.substr(0, colon), port};
}

}  // namespace qb::core
