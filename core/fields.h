#pragma once
// A message's text cut field by field from its front, exactly as cutString cuts it, without
// moving what is left at every cut: a list of thousands of fields costs its length once.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/view.h"

namespace qb::core {

class Fields {
public:
    explicit Fields(std::string text) : text_(std::move(text)) {}

    // cutString on what is left: first gets the text before the next comma; false, with
    // cutString's two boxes and nothing changed, when no comma is left.
    bool cut(std::string& first, platform::View& errors);
    std::string_view rest() const { return std::string_view(text_).substr(at_); }

private:
    std::string text_;
    std::size_t at_ = 0;
};

}  // namespace qb::core
