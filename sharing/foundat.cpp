/*
 * Keeps, per slot, the port and sizes a peer told ahead of its answer until take hands them out
 * once, and builds and splits the message's text.
 */
#include "sharing/foundat.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/address.h"
#include "core/int16.h"

namespace qb::sharing {

namespace {

bool sizeField(std::string_view f) {
    // Eighteen digits fit a signed 64-bit integer. An empty field passes too, as an unknown size.
    return f.size() <= 18 &&
           std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void FoundAt::told(int slot, const std::string& rest) {
    const auto comma = std::min(rest.find(','), rest.size());
    const auto port = core::parsePort(std::string_view(rest).substr(0, comma));
    if (!port) return;
    Found found{*port, {}};
    if (comma < rest.size()) {
        // Fields after the sizes are for later versions.
        const auto end = std::min(rest.find(',', comma + 1), rest.size());
        if (end - comma - 1 <= sizesBytesMax) found.sizes = rest.substr(comma + 1, end - comma - 1);
    }
    const auto s = static_cast<std::size_t>(slot);
    if (told_.size() <= s) told_.resize(s + 1);
    // The connection is kept with the news, so that take can drop it when the slot has since gone
    // to another connection.
    told_[s] = {transport_.connection(slot), std::move(found)};
}

Found FoundAt::take(int slot) {
    const auto s = static_cast<std::size_t>(slot);
    if (s >= told_.size()) return {};
    Told t = std::exchange(told_[s], {});
    if (t.connection != transport_.connection(slot)) return {};
    return std::move(t.found);
}

std::string FoundAt::message(const Found& found) {
    std::string m = "foundAt," + core::dec(found.port);
    if (!found.sizes.empty()) m += "," + found.sizes;
    return m;
}

std::vector<std::string> FoundAt::sizesOf(const std::string& sizes, std::size_t n) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // One field beyond n is let in so that too many are noticed: "5*7*9" with n = 2 reaches three
    // fields and gives two blanks, while "12**7" with n = 3 gives "12", "" and "7".
    while (!sizes.empty() && out.size() <= n) {
        const auto star = std::min(sizes.find('*', at), sizes.size());
        const std::string_view field(sizes.data() + at, star - at);
        if (!sizeField(field)) break;
        out.emplace_back(field);
        if (star == sizes.size()) {
            if (out.size() == n) return out;
            break;
        }
        at = star + 1;
    }
    return std::vector<std::string>(n);
}

}  // namespace qb::sharing
