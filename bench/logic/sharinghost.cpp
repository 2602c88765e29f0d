/*
 * Sets up a node in a temporary folder tree and a bare socket that plays its peer, both driven by
 * one scheduler in virtual time. What the node sends lands in the inbox, which the caller checks
 * through peerGot and empties through take. Nothing moves unless the scheduler runs, so each step
 * of the constructor is followed by time to settle.
 */
#include "sharinghost.h"

#include <fstream>
#include <random>

namespace qb::bench {

namespace fs = std::filesystem;

namespace {

constexpr const char* nodeIP = "10.0.0.2";
constexpr const char* peerIP = "10.0.0.9";

}  // namespace

SharingHost::SharingHost() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("qb-bench-sharing-" + std::to_string(rd()));
    share_ = root_ / "share";
    for (const char* sub : {"app", "share", "down"}) fs::create_directories(root_ / sub);
    view_.setAutoAnswer(true);
    nodeNet_ = network_.host(nodeIP);
    peerNet_ = network_.host(peerIP);
    node_ = std::make_unique<node::Node>(
        platform::Services{*nodeNet_, timers_, clock_, view_, files_, recorder_},
        node::Node::Options{(root_ / "app").string(), share_.string()});
    node_->frmMain().txtName = "Bob";
    node_->Form_Load();
    node_->setDownloadFolder((root_ / "down").string());
    scheduler_.runFor(1000);

    peer_ = peerNet_->createSocket();
    peer_->onDataArrival = [this](std::string_view b) { inbox_.emplace_back(b); };
    peer_->connect(nodeIP, node_->state().connectionPort);
    scheduler_.runFor(1000);
    peer_->sendData(std::string("myInfo,Eve,") + peerIP + ",yes,0,null");
    scheduler_.runFor(1000);
    // Drops what the introduction brought in, or the first exchange that waits for peerGot would
    // end at once.
    take();
}

SharingHost::~SharingHost() {
    // The peer and the node go before the folders they work on. The error code keeps a failed
    // removal from throwing out of the destructor.
    peer_.reset();
    node_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void SharingHost::share(const std::vector<std::string>& names) {
    for (const auto& n : names) std::ofstream(share_ / n, std::ios::binary);
    node_->setShareFolder(share_.string());
}

bool SharingHost::exchange(const std::string& message, const std::function<bool()>& done) {
    peer_->sendData(message);
    return scheduler_.runUntil(done, 60'000);
}

std::vector<std::string> SharingHost::take() {
    std::vector<std::string> out;
    out.swap(inbox_);
    return out;
}

std::vector<std::string> fileNames(std::size_t count) {
    static const char* const words[] = {
        "report",   "Holiday photo", "null",        "2024",   "Übersicht",
        "mix_tape", "setup",         "notes (old)", "データ", "x"};
    std::vector<std::string> names;
    names.reserve(count);
    // The fixed seed gives the same names on each run, and a shorter list is the start of a longer
    // one. The index keeps names distinct: 97 gets a word, " 97", 150 times the letter l and
    // ".JPG", as 97 % 3 is 1.
    std::mt19937 gen(7);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = words[gen() % std::size(words)];
        name += ' ';
        name += std::to_string(i);
        if (i % 97 == 0) name += std::string(150, 'l');
        name += i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".JPG" : ".tar.gz";
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace qb::bench
