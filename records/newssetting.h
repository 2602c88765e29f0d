#pragma once
// Whether news goes to the desktop: the Settings/Log page's box, kept in a record file of its
// own (the preferences file keeps its fields as they are) and written as soon as the box
// changes. Without the file, news goes to the desktop.

#include <string>

#include "core/context.h"

namespace qb::records {

class NewsSetting {
public:
    explicit NewsSetting(core::Context& ctx);

    // Start-up, once appFolder is known: the box as the file says.
    void load();
    std::string path() const;

private:
    void save(bool on);

    core::Context& ctx_;
    bool loading_ = false;
};

}  // namespace qb::records
