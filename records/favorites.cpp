#include "records/favorites.h"

#include "core/connections.h"
#include "core/wire.h"
#include "records/recordfile.h"

namespace qb::records {

std::string Favorites::path() const { return ctx_.st.appFolder + favoritesFileName; }

void Favorites::add(const std::string& name, const std::string& ip) {
    auto& c = ctx_.connectForm;
    c.lstFavName.add(name);
    c.lstFavIP.add(ip);
    c.lstConnections.add(name + "\t" + ip);
}

void Favorites::loadFavorites() {
    auto reader = ctx_.services.files.openForReadingThroughLink(path());
    if (reader) {
        auto& st = ctx_.st;
        RecordFile in(*reader);
        bool whole = true;
        while (!in.atEnd()) {
            auto name = in.nextText(st.codePage);
            auto ip = name ? in.nextText(st.codePage) : std::nullopt;
            if (!ip) {
                whole = false;
                break;
            }
            st.curName = std::move(*name);
            st.curIP = std::move(*ip);
            add(st.curName, st.curIP);
        }
        reader.reset();
        if (whole) return;
    }
    saveFavorites();
}

std::string Favorites::records() const { return writer().file(); }

RecordWriter Favorites::writer() const {
    const auto& c = ctx_.connectForm;
    RecordWriter out(ctx_.st.codePage);
    for (int i = 0; i < c.lstFavName.count() && i < c.lstFavIP.count(); ++i) {
        out.text(c.lstFavName.item(i), "a favourite's name");
        out.text(c.lstFavIP.item(i), "a favourite's address");
    }
    return out;
}

bool Favorites::saveFavorites() {
    const auto& c = ctx_.connectForm;
    if (c.lstFavName.count() == 0) return true;
    const RecordWriter out = writer();
    if (c.lstFavName.count() == c.lstFavIP.count() &&
        writeRecordFile(ctx_.services.files, path(), out.file())) {
        // A file of the code page that kept every text is what the user expects: nothing to say.
        if (out.utf8() || !out.whole()) ctx_.view.statusMessage(out.saved("Favorites", path()));
        return true;
    }
    ctx_.view.messageBox("saving favorites didn't work");
    return false;
}

void Favorites::cmdAddFavorites_Click() {
    // Before the first connection there is no slot, and nothing happens at all.
    if (ctx_.st.slotCount == 0) return;
    const core::TreeEntry* sel = ctx_.form.tvwConnects.selected();
    if (!sel) {
        ctx_.view.messageBox("You must first select who you want to add.");
        return;
    }
    ask(0, sel->text);
}

void Favorites::ask(int fromRow, const std::string& selectedText) {
    auto& st = ctx_.st;
    for (int k = fromRow; k < st.slotCount; ++k) {
        st.loadSlotRecord(k);
        // A slot that never had a peer, or has lost it, has an empty name and is nobody.
        if (st.curName.empty() || st.curName != selectedText) continue;
        const std::string name = st.curName;
        // A peer reached on another port than this node's is kept with it, as it was typed,
        // so that connecting from the favourite reaches it there again.
        const int otherPort = ctx_.connections ? ctx_.connections->otherPortOf(k + 1) : 0;
        const std::string ip = otherPort ? st.curIP + ":" + std::to_string(otherPort) : st.curIP;
        // The questions come one after another, each once the one before has been answered.
        ctx_.view.question("Add " + core::boxedForeignText(name) + " to favorite?",
                           [this, k, name, ip, selectedText](bool yes) {
                               if (yes) {
                                   add(name, ip);
                                   saveFavorites();
                               }
                               ask(k + 1, selectedText);
                           });
        return;
    }
}

void Favorites::CmdRemove_Click() {
    auto& c = ctx_.connectForm;
    const int i = c.lstConnections.selected();
    if (i < 0 || i >= c.lstFavName.count() || i >= c.lstFavIP.count()) return;
    c.lstFavName.remove(i);
    c.lstFavIP.remove(i);
    c.lstConnections.remove(i);
}

void Favorites::lstConnections_Click(int index) {
    auto& c = ctx_.connectForm;
    if (index < 0 || index >= c.lstFavIP.count()) return;
    c.lstConnections.select(index);
    c.lstFavIP.select(index);
    c.txtConnection = c.lstFavIP.selectedText();
}

}  // namespace qb::records
