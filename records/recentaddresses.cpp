/*
 * Keeps the list free of repeats, newest first and within its limit, and writes all of it after a
 * change. The list box is the only store; the file is a copy of it. load has to run before note,
 * because it sets the folder without which save refuses to write.
 */
#include "records/recentaddresses.h"

#include <algorithm>

#include "records/recordfile.h"

namespace qb::records {

namespace {

// The address as typed, without the blanks around it.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // For two blanks, "host" and one blank, first is 2 and the last letter is at 5, so 4
    // characters are taken.
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void RecentAddresses::load(const std::string& appFolder) {
    folder_ = appFolder;
    // Emptied before the file is opened, so a missing file leaves an empty list.
    list_.clear();
    auto reader = files_.openForReadingThroughLink(path());
    if (!reader) return;
    RecordFile in(*reader);
    while (!in.atEnd() && static_cast<std::size_t>(list_.count()) < recentAddressesMax) {
        const auto address = in.nextText(codePage_);
        // A record that cannot be read ends the loading; the addresses before it stay.
        if (!address) break;
        const std::string a = trimmed(*address);
        const auto& items = list_.items();
        if (!a.empty() && std::find(items.begin(), items.end(), a) == items.end()) list_.add(a);
    }
}

bool RecentAddresses::note(const std::string& address) {
    const std::string a = trimmed(address);
    if (a.empty()) return true;
    const auto& items = list_.items();
    const auto at = std::find(items.begin(), items.end(), a);
    // An address already on top needs no write. In an empty list begin equals end, so without the
    // second test the first address would be taken for one already there.
    if (at == items.begin() && !items.empty()) return true;
    // Removed before it is inserted, so it moves up: noting c in a, b, c gives c, a, b.
    if (at != items.end()) list_.remove(static_cast<int>(at - items.begin()));
    list_.insert(0, a);
    while (static_cast<std::size_t>(list_.count()) > recentAddressesMax)
        list_.remove(list_.count() - 1);
    return save();
}

bool RecentAddresses::save() {
    if (folder_.empty()) return false;
    RecordWriter out(codePage_);
    for (const auto& a : list_.items()) out.text(a, "a recent address");
    return writeRecordFile(files_, path(), out.file());
}

}  // namespace qb::records
