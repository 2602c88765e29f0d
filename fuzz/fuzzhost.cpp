/*
 * Sets up a complete node on simulated network, timers, clock and files, and finds its connections
 * by peer address. The constructor lays out folders and files first, then builds the node, fills
 * in the form and loads it.
 */
#include "fuzz/fuzzhost.h"

#include "core/filenames.h"

namespace qb::fuzz {

// net is made from the member ip, because ipIn has been moved from.
FuzzHost::FuzzHost(sim::SimNetwork& network, sim::SimTimers& timers, sim::SimClock& clock,
                   sim::SimScheduler& scheduler, std::string ipIn, const std::string& name,
                   const std::map<std::string, std::string>& share,
                   const std::map<std::string, std::string>& app)
    : ip(std::move(ipIn)),
      net(network.host(ip), sim::WireTap::Keep::nothing),
      view(&scheduler),
      recorder(&scheduler) {
    for (const char* folder : {"/", "/qb", appFolder, shareFolder, downloadFolder})
        files.addFolder(folder);
    files.put(std::string(appFolder) + "/" + std::string(core::clipFileName),
              "RIFF clip of " + name);
    for (const auto& [file, bytes] : share) files.put(std::string(shareFolder) + "/" + file, bytes);
    for (const auto& [file, bytes] : app) files.put(std::string(appFolder) + "/" + file, bytes);
    view.setAutoAnswer(true);
    node =
        std::make_unique<node::Node>(platform::Services{net, timers, clock, view, files, recorder},
                                     node::Node::Options{appFolder, shareFolder});
    auto& f = form();
    f.txtName = name;
    f.ChkUpload = 1;
    f.ChkIPs = 1;
    f.ChkTime = 1;
    f.ChkTransfers = 1;
    node->Form_Load();
    node->setDownloadFolder(downloadFolder);
    // Set after Form_Load, so this value stands whatever loading did.
    st().loggingEnabled = -1;
}

// Slots count from 1, which leaves 0 to mean that no open socket has this peer. The lowest
// matching slot wins.
int FuzzHost::slotWith(const std::string& peerIP) const {
    const auto& s = st();
    for (int slot = 1; slot <= s.slotCount; ++slot) {
        const auto& sock = *s.Winsock1[static_cast<std::size_t>(slot)];
        if (sock.state() != platform::kStateClosed && sock.remoteHostIP() == peerIP) return slot;
    }
    return 0;
}

void FuzzHost::selectPeer(const std::string& peerIP) {
    auto& tree = form().tvwConnects;
    std::string key;
    // Looks among top-level entries for a key that ends with the address; the last match wins. The
    // size check keeps the unsigned subtraction from wrapping: a key of 5 characters against an
    // address of 8 would make compare throw.
    for (const auto& e : tree.entries()) {
        if (e.parentKey.empty() && e.key.size() >= peerIP.size() &&
            e.key.compare(e.key.size() - peerIP.size(), peerIP.size(), peerIP) == 0)
            key = e.key;
    }
    tree.select(key);
}

}  // namespace qb::fuzz
