/*
 * Cuts fields by moving an offset past each comma, leaving the text itself untouched.
 */
#include "core/fields.h"

#include "core/wire.h"

namespace qb::core {

bool Fields::cut(std::string& first, platform::View& errors) {
    const auto p = text_.find(',', at_);
    if (p == std::string::npos) {
        errors.messageBox("cutString error #1", platform::BoxOrigin::Network);
        errors.messageBox(boxedForeignText(rest()), platform::BoxOrigin::Network);
        return false;
    }
    first = text_.substr(at_, p - at_);
    // For "a," this gives 2, the text's size: rest() is then empty and the next cut fails.
    at_ = p + 1;
    return true;
}

}  // namespace qb::core
