/*
 * Keeps two small record files, one with a flag and a text for the settings, the other with a
 * single text for the node's ID. Reading goes through RecordFile and writing through
 * writeRecordFile, and the records must be written in the order in which they are read.
 */
#include "records/discoverysettings.h"

#include <random>

#include "records/recordfile.h"

namespace qb::records {

namespace {

// Letters and digits, as the announcement takes them; not a key, only a name for the node
// until nodes have keys.
bool plausibleId(const std::string& id) {
    // Matches exactly what randomId makes, 32 lower-case hexadecimal digits; an ID with capitals
    // is replaced.
    if (id.size() != 32) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string randomId() {
    std::random_device device;
    std::uniform_int_distribution<int> nibble(0, 15);
    std::string id;
    for (int i = 0; i < 32; ++i) id += "0123456789abcdef"[nibble(device)];
    return id;
}

}  // namespace

std::optional<DiscoverySettings> loadDiscoverySettings(platform::FileSystem& files,
                                                       const std::string& path) {
    auto reader = files.openForReadingThroughLink(path);
    if (!reader) return std::nullopt;
    RecordFile in(*reader);
    const auto on = in.nextBool();
    // The text is read only after a good flag, so the one test below covers both and makes *on
    // valid.
    const auto interfaces = on ? in.nextText() : std::nullopt;
    if (!interfaces) return std::nullopt;
    return DiscoverySettings{*on, *interfaces};
}

bool saveDiscoverySettings(platform::FileSystem& files, const std::string& path,
                           const DiscoverySettings& s) {
    return writeRecordFile(files, path, boolRecord(s.on) + textRecord(s.interfaces));
}

std::string loadOrMakeNodeId(platform::FileSystem& files, const std::string& path) {
    if (auto reader = files.openForReadingThroughLink(path)) {
        RecordFile in(*reader);
        if (auto id = in.nextText(); id && plausibleId(*id)) return *id;
    }
    std::string id = randomId();
    // The result is not looked at: if nothing was kept, the next start makes another ID.
    writeRecordFile(files, path, textRecord(id));
    return id;
}

}  // namespace qb::records
