/*
 * Runs a whole node on a loopback address for tests, with its own temporary folder. The
 * constructor wires the platform services into the node, hooks its transcript and loads it;
 * connectTo then turns the event loop until both ends list each other. Hosts in one test can share
 * a port number, since their addresses differ.
 */
#include "qthost.h"

#include <unistd.h>

#include <QTcpServer>
#include <fstream>
#include <random>

#include "eventloop.h"

namespace qb::qttest {

namespace fs = std::filesystem;

int freePortOn(const std::vector<QHostAddress>& addresses) {
    // Within the ports a node's preferences take (up to 32767), so that a node started again
    // from its saved preferences listens where it did.
    constexpr int first = 20000, count = 32767 - first + 1;
    // The process id spreads parallel runs over the range. With pid 13000 and count 12768 the base
    // is 232, so ports 20232, 20369 and so on are tried, wrapping round below 32768.
    const int base = static_cast<int>(getpid() % count);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = first + (base + attempt * 137) % count;
        // These listeners hold the port on each address only while it is tried; they close on
        // return, leaving it for the caller to bind.
        std::vector<std::unique_ptr<QTcpServer>> servers;
        bool free = true;
        for (const auto& a : addresses) {
            servers.push_back(std::make_unique<QTcpServer>());
            free = free && servers.back()->listen(a, static_cast<quint16>(port));
        }
        if (free) return port;
    }
    return 0;
}

// A file that cannot be opened reads as empty.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

QtHost::QtHost(const std::string& ip, const std::string& name, int port,
               platform::Recorder* recorder, bool laneOffer, platform::KeyStore* keys)
    : address(ip), network(QHostAddress(QString::fromStdString(ip))) {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("qb-node-" + ip + "-" + std::to_string(rd()));
    for (const char* sub : {"app", "share", "down"}) fs::create_directories(dir / sub);
    node =
        std::make_unique<node::Node>(platform::Services{network, timers, clock, view, files,
                                                        recorder ? *recorder : standInRecorder},
                                     node::Node::Options{.appFolder = (dir / "app").string(),
                                                         .currentFolder = (dir / "share").string(),
                                                         .laneOffer = laneOffer,
                                                         .keyStore = keys});
    // Hooked before Form_Load, so lines written during loading reach heard too.
    node->frmMain().txtOutput.onAppend([this](const std::string& piece, bool) { heard += piece; });
    node->frmMain().txtName = name;
    node->state().connectionPort = port;
    node->Form_Load();
    node->setDownloadFolder((dir / "down").string());
}

QtHost::~QtHost() {
    // heard is declared after node and would otherwise be destroyed first, while the transcript
    // hook still refers to it.
    node.reset();  // the node goes before its folder
    std::error_code ec;
    fs::remove_all(dir, ec);
}

bool QtHost::connectTo(const QtHost& peer) {
    node->cmdConnect_Click(peer.address);
    if (!spinUntil([&] { return connectedTo(peer) && peer.connectedTo(*this); })) return false;
    spinFor(500);
    return true;
}

bool QtHost::connectedTo(const QtHost& peer) const {
    return node->frmMain().tvwConnects.contains(peer.node->frmMain().txtName.get() + peer.address);
}

bool QtHost::transcriptHas(const std::string& line) const {
    // The leading line break ties the match to the start of a line, but not to its end: "bye"
    // matches "bye now", not "goodbye".
    return heard.find("\r\n" + line) != std::string::npos;
}

}  // namespace qb::qttest
