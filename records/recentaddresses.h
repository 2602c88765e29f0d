#pragma once
// The addresses the user connected to from the connect box, newest first, offered there
// again: kept in a record file of their own (the preferences and favourites files keep their
// fields as they are), written at each change, read at the start.

#include <cstddef>
#include <string>

#include "core/codepage.h"
#include "core/field.h"
#include "platform/files.h"

namespace qb::records {

constexpr const char* recentAddressesFileName = "recent.cfg";
// Addresses kept at most; past it the oldest goes.
constexpr std::size_t recentAddressesMax = 10;

class RecentAddresses {
public:
    // list: where the addresses are shown, newest first; the code page the file is written
    // in where it holds the texts.
    RecentAddresses(platform::FileSystem& files, const core::CodePage& codePage,
                    core::ListBox& list)
        : files_(files), codePage_(codePage), list_(list) {}

    // Start-up, once the application folder is known: the list as the file says (none
    // without it).
    void load(const std::string& appFolder);
    // The user connects to address: it goes to the top, once. False when the file could not
    // be written (the list holds it all the same until the program ends).
    bool note(const std::string& address);
    std::string path() const { return folder_ + recentAddressesFileName; }

private:
    bool save();

    platform::FileSystem& files_;
    const core::CodePage& codePage_;
    core::ListBox& list_;
    std::string folder_;
};

}  // namespace qb::records
