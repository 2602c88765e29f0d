// What the connect box takes as an address and a port.

#include "core/address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qb::core {
namespace {

TEST(ConnectTarget, AnAddressWithAPortOrAnAddressAsItStands) {
    struct Case {
        std::string typed, host;
        std::optional<int> port;
    };
    const std::vector<Case> cases = {
        {"10.0.0.7", "10.0.0.7", std::nullopt},
        {"10.0.0.7:4001", "10.0.0.7", 4001},
        {"node.example:1", "node.example", 1},
        {"10.0.0.7:65535", "10.0.0.7", 65535},
        // Anything else is an address as typed, which the connection then fails to reach.
        {"10.0.0.7:65536", "10.0.0.7:65536", std::nullopt},
        {"10.0.0.7:0", "10.0.0.7:0", std::nullopt},
        {"10.0.0.7:", "10.0.0.7:", std::nullopt},
        {":4001", ":4001", std::nullopt},
        {"10.0.0.7:40a1", "10.0.0.7:40a1", std::nullopt},
        {"10.0.0.7:-1", "10.0.0.7:-1", std::nullopt},
        {"10.0.0.7:004001", "10.0.0.7:004001", std::nullopt},
        {"::1:4001", "::1:4001", std::nullopt},
    };
    for (const Case& c : cases) {
        const ConnectTarget t = splitConnectTarget(c.typed);
        EXPECT_EQ(t.host, c.host) << c.typed;
        EXPECT_EQ(t.port, c.port) << c.typed;
    }
}

}  // namespace
}  // namespace qb::core
