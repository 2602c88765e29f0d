/*
 * Runs a node on real temporary folders while its network, clock, timers and view are simulated.
 * The node writes its files through GuardedFiles, which can refuse a file or cut it short, whereas
 * the tests look at and prepare the same folder directly, past those faults. start must come
 * before anything that reaches into the node, and calling it again stands for a restart: the node
 * is new, but folders, network, view and faults carry on.
 */
#include "unit/records/recordsnode.h"

#include <algorithm>
#include <fstream>
#include <random>

namespace qb::recordstest {

namespace fs = std::filesystem;

namespace {

class FillingWriter : public platform::FileWriter {
public:
    FillingWriter(std::unique_ptr<platform::FileWriter> inner, std::size_t room)
        : inner_(std::move(inner)), room_(room) {}
    bool write(std::string_view bytes) override {
        // With room for 9, a write of 12 bytes passes on the first 9 and fails, and any further
        // bytes fail too. A write that just fits still succeeds.
        if (bytes.size() > room_) {
            inner_->write(bytes.substr(0, room_));
            room_ = 0;
            return false;
        }
        room_ -= bytes.size();
        return inner_->write(bytes);
    }
    bool commit() override { return inner_->commit(); }
    void discard() override { inner_->discard(); }

private:
    std::unique_ptr<platform::FileWriter> inner_;
    std::size_t room_;
};

}  // namespace

std::unique_ptr<platform::FileWriter> GuardedFiles::createForWriting(const std::string& path) {
    if (writesRefused) return nullptr;
    auto w = inner_.createForWriting(path);
    if (!w || !bytesUntilFull) return w;
    // The count starts afresh for each file created.
    return std::make_unique<FillingWriter>(std::move(w), *bytesUntilFull);
}

RecordsNode::RecordsNode() {
    std::random_device rd;
    root = fs::temp_directory_path() /
           ("qb-records-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    app = root / "app";
    start_ = root / "start";
    down = root / "down";
    share = root / "share";
    for (const auto& p : {app, start_, down, share}) fs::create_directories(p);
}

RecordsNode::~RecordsNode() {
    // The node must end before its folder is removed, as it may still use its files until then.
    node.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
}

void RecordsNode::start() {
    // The old node goes first; otherwise the new one would be built while the old still held its
    // port on the same host.
    node.reset();
    node = std::make_unique<node::Node>(
        platform::Services{*host, timers, clock, view, files, recorder},
        node::Node::Options{app.string(), start_.string()});
    node->Form_Load();
}

std::vector<std::string> RecordsNode::boxes() const {
    std::vector<std::string> texts;
    for (const auto& b : view.boxes()) texts.push_back(b.text);
    return texts;
}

std::string RecordsNode::read(const std::string& name) const {
    std::ifstream in(app / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void RecordsNode::put(const std::string& name, const std::string& bytes) const {
    std::ofstream(app / name, std::ios::binary) << bytes;
}

bool RecordsNode::has(const std::string& name) const { return fs::exists(app / name); }

std::vector<std::string> RecordsNode::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(app)) names.push_back(e.path().filename().string());
    // The directory iterator promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

void RecordsNode::seatPeer(const std::string& name, const std::string& ip) {
    auto& s = st();
    // Counted up first, since the new number is written into the table. Each peer adds one socket,
    // one lstNodes_nodes element and four lstNodes texts, and these must stay in step.
    s.slotCount += 1;
    s.Winsock1.push_back(host->createSocket());
    s.lstNodes_nodes.emplace_back();
    for (const std::string& entry : {name, ip, std::to_string(s.slotCount), std::string("yes")})
        s.lstNodes.push_back(entry);
    form().tvwConnects.add("", name + ip, name, "fileClosed", "fileOpen");
}

std::string freshPreferences(const std::string& folder) {
    return "\"Newbie\"\r\n0\r\n0\r\n0\r\n0\r\n#TRUE#\r\n#FALSE#\r\n0\r\n\"\"\r\n\"" + folder +
           "\"\r\n\"" + folder + "\"\r\n";
}

}  // namespace qb::recordstest
