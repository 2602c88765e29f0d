/*
 * Runs nodes on a simulated network with their folders on the real disk, so tests can move files
 * between them and inspect the traffic. Hosts and raw peers both get their network from
 * World::tap, which copies writes into log and reads into reads. A test acts through a form click
 * or a raw message, lets World::run step the scheduler until the answers are in, then looks at
 * transcripts, boxes, folders or records. Put, request and cut leave the running to the caller, so
 * a test can step in mid-transfer.
 */
#include "sharingworld.h"

#include <algorithm>
#include <fstream>
#include <random>

namespace qb::sharingtest {

namespace fs = std::filesystem;

// The node is built in the body, after the folders exist and the net, view, files and recorder it
// is handed are constructed. The initialisers use ip, not ipIn, which has been moved from by then.
Host::Host(World& w, std::string ipIn, const fs::path& root, const core::CodePage& codePage,
           bool laneOffer)
    : ip(std::move(ipIn)),
      app(root / ip / "app"),
      share(root / ip / "share"),
      down(root / ip / "down"),
      net(w.tap(ip)),
      view(&w.scheduler),
      recorder(&w.scheduler) {
    for (const auto& p : {app, share, down}) fs::create_directories(p);
    view.setAutoAnswer(true);
    node = std::make_unique<node::Node>(
        platform::Services{net, w.timers, w.clock, view, files, recorder},
        node::Node::Options{app.string(), share.string(), {}, false, {}, laneOffer}, codePage);
    // Hooked up before addHost calls Form_Load, so lines written while loading are heard too. The
    // callback holds this, so a Host must stay at its address; World keeps each one behind a
    // unique_ptr.
    form().txtOutput.onAppend([this](const std::string& piece, bool) { heard += piece; });
}

std::vector<std::string> Host::boxes() const {
    std::vector<std::string> texts;
    for (const auto& b : view.boxes()) texts.push_back(b.text);
    return texts;
}

// lstNodes holds four entries per slot, the name first and the address second. Slots count from 1:
// a name found at index 4 (k = 1) gives slot 2, which leaves 0 free for "none".
int Host::slotOf(const std::string& name) {
    auto& s = st();
    for (int k = 0; k < s.slotCount; ++k)
        if (s.lstNodes[static_cast<std::size_t>(4 * k)] == name) return k + 1;
    return 0;
}

void Host::select(const std::string& name) {
    const int slot = slotOf(name);
    // For slot 2 this reads index 5, the address beside the name at index 4. The tree key is name
    // and address joined; an unknown name leaves the address empty.
    const std::string ipOf =
        slot ? st().lstNodes[static_cast<std::size_t>(4 * (slot - 1) + 1)] : "";
    form().tvwConnects.select(name + ipOf);
}

void Host::put(const std::string& folder, const std::string& name, const std::string& bytes) {
    const fs::path dir = folder == "share" ? share : folder == "down" ? down : app;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the folders are read again below.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    node->setShareFolder(form().Dir2.get());
    node->setDownloadFolder(form().Dir1.get());
}

RawPeer::RawPeer(World& w, std::string ipIn, std::string nameIn)
    : world(w), ip(std::move(ipIn)), name(std::move(nameIn)), net(w.tap(ip)) {
    sock = net.createSocket();
    // The view is copied into a string of its own here, one inbox entry per arrival, so a message
    // split over two reads gives two entries.
    sock->onDataArrival = [this](std::string_view b) { inbox.emplace_back(b); };
}

void RawPeer::connectTo(Host& h) {
    sock->connect(h.ip, h.st().connectionPort);
    // The host introduces itself after its check; the peer answers in kind.
    world.run(1000);
    send("myInfo," + name + "," + ip + ",yes,0,null");
    world.run(1000);
    // Throws away the greeting, so that the next exchange returns just the answer to its own
    // message.
    take();
}

void RawPeer::send(const std::string& message) { sock->sendData(message); }

std::vector<std::string> RawPeer::take() {
    std::vector<std::string> out;
    out.swap(inbox);
    return out;
}

std::vector<std::string> RawPeer::exchange(const std::string& message) {
    send(message);
    world.run();
    return take();
}

World::World(std::uint32_t seedIn)
    : seed(seedIn), trace(__FILE__, __LINE__, "QB_SEED=" + std::to_string(seedIn)) {
    std::random_device rd;
    // The name comes from random_device, not from the seed, so runs with the same seed at the same
    // time get separate folders.
    root = fs::temp_directory_path() /
           ("qb-sharing-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    fs::create_directories(root);
}

World::~World() {
    // The hosts must go first: log and reads are declared after hosts, so the default order would
    // destroy them while the hosts' taps could still write there. It also ends the nodes before
    // their folders are removed.
    hosts.clear();
    std::error_code ec;
    // The error_code form reports a failure instead of throwing, which a destructor must not do.
    fs::remove_all(root, ec);
}

Host& World::addHost(const std::string& ip, const std::string& name, const core::CodePage& codePage,
                     bool laneOffer, int port) {
    hosts.push_back(std::make_unique<Host>(*this, ip, root, codePage, laneOffer));
    Host& h = *hosts.back();
    h.form().txtName = name;
    // Name and port are set before Form_Load, so the node starts up with them already in place.
    if (port != 0) h.st().connectionPort = port;
    h.node->Form_Load();
    h.node->setDownloadFolder(h.down.string());
    run();
    return h;
}

sim::WireTap World::tap(const std::string& ip) {
    // The tap itself keeps nothing; the two watchers below do the recording. Writes are stored as
    // WireTap::message returns them, reads as raw bytes, and in both records the sender comes
    // first.
    sim::WireTap t(network.host(ip), sim::WireTap::Keep::nothing);
    t.watchWrites([this, ip](const std::string& peer, std::string_view bytes) {
        log.push_back({ip, peer, sim::WireTap::message(bytes)});
    });
    t.watchReads([this, ip](const std::string& peer, std::string_view bytes) {
        reads.push_back({peer, ip, std::string(bytes)});
    });
    return t;
}

// Take mark from log.size() before acting: with mark 10 and 13 entries now, entries 10 to 12 are
// looked at. A mark at or past the end gives an empty list.
std::vector<std::string> World::sentSince(std::size_t mark, const Host& from,
                                          const Host& to) const {
    std::vector<std::string> out;
    for (std::size_t i = mark; i < log.size(); ++i)
        if (log[i].from == from.ip && log[i].to == to.ip) out.push_back(log[i].bytes);
    return out;
}

void World::connect(Host& a, Host& b) {
    const int port = b.st().connectionPort;
    // A bare address is enough when both use the same port; otherwise b's port is spelled out.
    a.node->cmdConnect_Click(port == a.st().connectionPort ? b.ip
                                                           : b.ip + ":" + std::to_string(port));
    run();
}

void World::askFor(Host& h, const std::string& peer, const std::string& name) {
    h.select(peer);
    h.node->Command1_Click();
    // The listing has to arrive before request can find the name in it.
    run();
    request(h, peer, name);
}

void World::request(Host& h, const std::string& peer, const std::string& name) {
    h.select(peer);
    const auto& items = h.form().lstFiles.items();
    const auto it = std::find(items.begin(), items.end(), name);
    // A failed assertion leaves this function but not its caller, so the test goes on without a
    // request having been made.
    ASSERT_NE(it, items.end()) << name;
    h.form().lstFiles.select(static_cast<int>(it - items.begin()));
    h.node->cmdRequestFile_Click();
}

void World::cut(Cut how, Host& receiver, const std::string& receiverName, Host& sender,
                const std::string& senderName) {
    switch (how) {
        case Cut::LinkBreaks:
            network.cut(receiver.ip, sender.ip);
            break;
        case Cut::ReceiverDrops:
            receiver.select(senderName);
            receiver.node->cmdDrop_Click();
            break;
        case Cut::SenderDrops:
            sender.select(receiverName);
            sender.node->cmdDrop_Click();
            break;
        case Cut::SenderDies:
            network.kill(sender.ip);
            break;
    }
}

void World::run(std::int64_t limitMs) {
    // The end is fixed once, at the start. From 2000 with a limit of 5000, an event due at 7000
    // still runs and one at 7001 stays queued.
    const std::int64_t end = clock.nowMs() + limitMs;
    std::size_t budget = eventsPerRunMax;
    for (auto next = scheduler.nextEventMs(); next && *next <= end;
         next = scheduler.nextEventMs()) {
        // Exactly eventsPerRunMax events may run; one more still due within the limit is a
        // failure. Without this, nodes answering each other with no delay would loop here forever.
        if (budget-- == 0) {
            ADD_FAILURE() << "the network does not come to rest";
            return;
        }
        scheduler.step();
    }
}

// Seed 0 counts upwards: 300 bytes run 0 to 255, then 0 to 43. Other seeds give a pseudo-random
// sequence that is the same on each run.
std::string everyByte(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed == 0 ? (i & 0xFF) : (gen() & 0xFF));
    return s;
}

// A file that can't be opened gives an empty string, just like an empty file, so check existence
// separately where it matters.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qb::sharingtest
