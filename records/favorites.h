#pragma once
// The favourite peers: three parallel lists of the Connect and Search window (names,
// addresses, and both as shown), kept in "favorites.cfg" as pairs of text records.

#include <string>

#include "core/context.h"
#include "records/recordfile.h"

namespace qb::records {

inline constexpr const char* favoritesFileName = "favorites.cfg";

class Favorites {
public:
    explicit Favorites(core::Context& ctx) : ctx_(ctx) {}

    // Start-up. A name left without its address at the end of the file is left out, so the
    // lists stay aligned; a file that cannot be read through is written back as it was read.
    void loadFavorites();
    // An empty list writes nothing. False, after the box, when the file could not be written;
    // the lists and the old file stay as they are.
    bool saveFavorites();
    std::string records() const;

    // "&Add  Selected to Favorites": one question for every slot whose name is the selected
    // entry's text.
    void cmdAddFavorites_Click();
    // "Remove Selected": from the lists only; the file follows at the next addition.
    void CmdRemove_Click();
    // A click on a favourite puts its address into the connect box.
    void lstConnections_Click(int index);

private:
    void ask(int fromRow, const std::string& selectedText);
    void add(const std::string& name, const std::string& ip);
    std::string path() const;
    RecordWriter writer() const;

    core::Context& ctx_;
};

}  // namespace qb::records
