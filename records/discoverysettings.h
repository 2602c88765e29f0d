#pragma once
// The settings of finding nodes nearby, in a record file of their own beside the preferences
// (whose format stays as it is): on or off, and the interfaces used. And the node's ID for
// its announcements, made once at random and kept in a file of its own.

#include <optional>
#include <string>

#include "platform/files.h"

namespace qb::records {

inline constexpr const char* discoveryFileName = "discovery.cfg";
inline constexpr const char* nodeIdFileName = "nodeid.cfg";

struct DiscoverySettings {
    bool on = true;
    std::string interfaces;  // names, comma-separated; every interface when empty
    bool operator==(const DiscoverySettings&) const = default;
};

// Nothing when the file is missing or not whole.
std::optional<DiscoverySettings> loadDiscoverySettings(platform::FileSystem& files,
                                                       const std::string& path);
bool saveDiscoverySettings(platform::FileSystem& files, const std::string& path,
                           const DiscoverySettings& s);

// The ID kept at path; when there is none (or it is not one), a new one is made and kept.
// An ID that cannot be kept still holds for this run.
std::string loadOrMakeNodeId(platform::FileSystem& files, const std::string& path);

}  // namespace qb::records
