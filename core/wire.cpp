#include "core/wire.h"

namespace qb::core {

bool cutString(std::string& first, std::string& rest, platform::View& errors) {
    const auto p = rest.find(',');
    if (p == std::string::npos) {
        errors.messageBox("cutString error #1", platform::BoxOrigin::Network);
        errors.messageBox(rest, platform::BoxOrigin::Network);
        return false;
    }
    first = rest.substr(0, p);
    rest.erase(0, p + 1);
    return true;
}

}  // namespace qb::core
