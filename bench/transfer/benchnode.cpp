/*
 * Creates a node's folders, then the node on the network object bound to its address, and loads
 * it.
 */
#include "benchnode.h"

namespace qb::bench {

BenchNode::BenchNode(const std::string& ipIn, const std::string& name,
                     const std::filesystem::path& root, int port, bool laneOffer)
    : ip(ipIn), dir(root / ipIn), network(QHostAddress(QString::fromStdString(ipIn))) {
    for (const char* sub : {"app", "share", "down"}) std::filesystem::create_directories(dir / sub);
    node = std::make_unique<node::Node>(
        platform::Services{network, timers, clock, view, files, recorder},
        node::Node::Options{
            (dir / "app").string(), (dir / "share").string(), {}, false, {}, laneOffer});
    // Name, port and the lane choice are settled before Form_Load; the download folder is set
    // after it, as in SharingHost.
    node->frmMain().txtName = name;
    node->state().connectionPort = port;
    node->Form_Load();
    node->setDownloadFolder((dir / "down").string());
}

}  // namespace qb::bench
