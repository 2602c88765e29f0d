/*
 * Drives one node the way a user at its forms would: commands fill in fields, pick entries and
 * call the click handlers, and listeners on the same lists and transcript turn what comes back
 * into event lines for the sink. The constructor hooks those listeners up before it loads the main
 * form, then tells "ready". Requests return before their results are known; listings, search hits
 * and finished files show up later through the listeners. Finished downloads are recognised by
 * their transcript line, which leads either to a scan of the download folder or, during a fetch,
 * to the next requests. Work that follows a change is put off to the event loop, so one must be
 * running.
 */
#include "runnerhost.h"

#include <QTimer>
#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "discovery/discovery.h"
#include "sharing/transfers.h"

namespace qb::e2e {

namespace fs = std::filesystem;

namespace {

// The first word and what follows the blank after it.
std::pair<std::string, std::string> splitWord(const std::string& line) {
    const auto blank = line.find(' ');
    if (blank == std::string::npos) return {line, {}};
    return {line.substr(0, blank), line.substr(blank + 1)};
}

}  // namespace

// The initialisers read options_ and emit_, not the parameters, which have been moved from by
// then; this relies on both being declared ahead of the members built from them.
RunnerHost::RunnerHost(Options options, Emit sink)
    : options_(std::move(options)),
      emit_(std::move(sink)),
      app_(options_.folder / "app"),
      share_(options_.folder / "share"),
      down_(options_.folder / "down"),
      network_(options_.bindAddress),
      view_(emit_) {
    // Folders left from an earlier run are kept; a folder that cannot be made throws out of the
    // constructor.
    for (const auto& dir : {app_, share_, down_}) fs::create_directories(dir);
    // Each of the two ways to find nodes stays null unless its option is on, and the node is then
    // handed the null pointer. Both have to exist before the node is built.
    if (options_.announcements) datagrams_ = std::make_unique<platform::qt::QtDatagramSocket>();
    if (options_.dnsSd) directory_ = std::make_unique<platform::qt::AvahiDirectory>();
    // Everything the node gets from the outside world is handed over here and nowhere else.
    node_ = std::make_unique<node::Node>(
        platform::Services{network_, timers_, clock_, view_, files_, recorder_},
        node::Node::Options{app_.string(),
                            share_.string(),
                            {},
                            false,
                            {},
                            options_.laneOffer,
                            datagrams_.get(),
                            directory_.get(),
                            options_.nearbyPeriodMs,
                            options_.key ? &keys_ : nullptr});
    // A burst of changes makes one event: the first sets the flag and queues tellNearby(), and the
    // others return early until it has run.
    node_->frmNearby().lstNearby.onChange([this](core::ListBox::Change, int) {
        if (nearbyToTell_) return;
        nearbyToTell_ = true;
        QTimer::singleShot(0, [this] { tellNearby(); });
    });
    auto& form = node_->frmMain();
    form.txtName = options_.name;
    // The port has to be in place before the form loads, since slot 0 is expected to be listening
    // on it soon after.
    node_->state().connectionPort = options_.port;
    form.txtOutput.onAppend(
        [this](const std::string& appended, bool) { transcriptAppended(appended); });
    auto& found = node_->frmConnect().lstSearch;
    found.onChange([this, &found](core::ListBox::Change change, int index) {
        if (change != core::ListBox::Change::Added) return;
        // A row holds name, node and address divided by tabs. The copy is eaten from the front,
        // and fields that are absent come out empty: "A\tB" gives "A", "B" and "".
        std::string row = found.item(index), fields[3];
        for (int i = 0; i < 3; ++i) {
            const auto tab = row.find('\t');
            fields[i] = row.substr(0, tab);
            row = tab == std::string::npos ? std::string() : row.substr(tab + 1);
        }
        emit_("found name=" + escaped(fields[0]) + " node=" + escaped(fields[1]) +
              " ip=" + escaped(fields[2]));
    });
    auto& listing = form.lstFiles;
    listing.onChange([this, &listing](core::ListBox::Change change, int index) {
        // A listing that arrives selects its first name once all of them are in.
        if (change != core::ListBox::Change::Selection || index != 0 || !listAsked_) return;
        // One request gives one event; later selections of the first row are not told again.
        listAsked_ = false;
        std::string names;
        for (const auto& n : listing.items()) names += (names.empty() ? "" : ";") + escaped(n);
        emit_("listing count=" + std::to_string(listing.count()) + " names=" + names);
    });

    node_->Form_Load();
    node_->setDownloadFolder(down_.string());
    node_->setShareFolder(share_.string());
    // A node that could not listen still gets its "ready" line, with listening=0, so the reader
    // has to check that field.
    const bool listening = node_->state().slotState(0) == platform::kStateListening;
    emit_("ready name=" + escaped(options_.name) + " ip=" + escaped(form.txtLocalIP.get()) +
          " port=" + std::to_string(node_->state().connectionPort) +
          " listening=" + (listening ? "1" : "0"));
}

// Members go in reverse order of declaration, so the node is destroyed before the sockets,
// directory and key store it was given bare pointers to. Keep node_ declared after them.
RunnerHost::~RunnerHost() = default;

// For connect, say, search and refresh, true means only that the command was passed on. The others
// return false as well when the peer is not known or the request cannot be made.
bool RunnerHost::command(const std::string& line) {
    const auto [verb, rest] = splitWord(line);
    if (verb == "connect") {
        connectTo(rest);
        return true;
    }
    if (verb == "say") {
        say(rest);
        return true;
    }
    if (verb == "search") {
        search(rest);
        return true;
    }
    if (verb == "refresh") {
        // As the user picking the same folders again: their file lists are read anew.
        node_->setShareFolder(share_.string());
        node_->setDownloadFolder(down_.string());
        return true;
    }
    if (verb == "list") return list(rest);
    if (verb == "drop") return drop(rest);
    if (verb == "download") {
        const auto [ip, name] = splitWord(rest);
        return download(ip, name);
    }
    if (verb == "fetch") {
        // Names are split at white space here, so a name with a blank in it can be asked for with
        // download but not with fetch. A window that is not a number leaves the stream failed and
        // the names empty, and fetch() then refuses.
        std::istringstream in(rest);
        std::string ip, name;
        int window = 0;
        std::vector<std::string> names;
        in >> ip >> window;
        while (in >> name) names.push_back(name);
        return fetch(ip, window, std::move(names));
    }
    emit_("error unknown command " + escaped(line));
    return false;
}

void RunnerHost::connectTo(const std::string& ip) { node_->cmdConnect_Click(ip); }

void RunnerHost::say(const std::string& text) {
    node_->frmMain().txtSend = text;
    node_->cmdSend_Click();
}

const core::TreeEntry* RunnerHost::peerEntry(const std::string& ip) const {
    for (const auto& e : node_->frmMain().tvwConnects.entries())
        if (e.parentKey.empty() && e.key == e.text + ip) return &e;
    return nullptr;
}

bool RunnerHost::knows(const std::string& ip) const { return peerEntry(ip) != nullptr; }

bool RunnerHost::list(const std::string& ip) {
    const core::TreeEntry* peer = peerEntry(ip);
    if (!peer) {
        emit_("error no peer " + escaped(ip));
        return false;
    }
    // The click handler takes no address; the selected tree entry tells it which peer to ask.
    node_->frmMain().tvwConnects.select(peer->key);
    // Set ahead of the click, so that the listing is awaited however soon it comes.
    listAsked_ = true;
    node_->Command1_Click();
    return true;
}

bool RunnerHost::download(const std::string& ip, const std::string& name) {
    const core::TreeEntry* peer = peerEntry(ip);
    if (!peer || name.empty()) {
        emit_("error no peer " + escaped(ip));
        return false;
    }
    auto& form = node_->frmMain();
    form.tvwConnects.select(peer->key);
    // The name is picked as if from the peer's listing.
    form.lstFiles.clear();
    form.lstFiles.add(name);
    // This also reaches the listing handler set in the constructor, which stays quiet while no
    // listing is awaited.
    form.lstFiles.select(0);
    node_->cmdRequestFile_Click();
    return true;
}

bool RunnerHost::fetch(const std::string& ip, int window, std::vector<std::string> names) {
    // One fetch runs at a time. A window of 0 would let fetchMore() ask for nothing and report the
    // fetch as finished with count=0.
    if (fetch_ || window < 1 || names.empty() || !knows(ip)) {
        emit_("error cannot fetch from " + escaped(ip));
        return false;
    }
    fetch_ = Fetch{ip, std::move(names), 0, window, 0, 0, std::chrono::steady_clock::now()};
    fetchMore();
    return true;
}

void RunnerHost::fetchMore() {
    Fetch& f = *fetch_;
    // Tops the requests up to the window. With five names and a window of 2, the first call asks
    // for names 0 and 1; when one file arrives, asked falls to 1 and the next call asks for name
    // 2.
    while (f.asked < f.window && f.next < f.names.size()) {
        ++f.asked;
        download(f.ip, f.names[f.next++]);
    }
    // As the window is at least 1, nothing outstanding after the loop means that the names have
    // run out too.
    if (f.asked > 0) return;
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f.start);
    std::ostringstream out;
    out << "fetched count=" << f.arrived << " ms=" << ms.count();
    // This ends the life of f, so the text is built before it. Clearing before the event also lets
    // the sink start another fetch from inside it.
    fetch_.reset();
    emit_(out.str());
}

void RunnerHost::search(const std::string& text) {
    node_->frmConnect().txtSearch = text;
    node_->cmdSearch_Click();
}

bool RunnerHost::drop(const std::string& ip) {
    const core::TreeEntry* peer = peerEntry(ip);
    if (!peer) {
        emit_("error no peer " + escaped(ip));
        return false;
    }
    node_->frmMain().tvwConnects.select(peer->key);
    node_->cmdDrop_Click();
    return true;
}

void RunnerHost::exit() { node_->mnuExit_Click(); }

void RunnerHost::transcriptAppended(const std::string& appended) {
    // Each line comes with the CR LF before it.
    std::size_t at = appended.rfind("\r\n", 0) == 0 ? 2 : 0;
    int finished = 0;
    // For "\r\nA\r\nB" the positions run 2, 5, 8 and give "A" and "B". The comparison includes the
    // size itself, so an empty text, or one that ends in CR LF, still counts an empty line.
    while (at <= appended.size()) {
        auto end = appended.find("\r\n", at);
        if (end == std::string::npos) end = appended.size();
        const std::string line = appended.substr(at, end - at);
        // Counted even when "line" events are switched off, so the status field stays right.
        ++lines_;
        if (options_.transcriptLines) emit_("line " + escaped(line));
        // Only a line that begins with these words counts; a chat line that quotes them after a
        // speaker's name does not.
        finished += line.rfind("File successfully downloaded from ", 0) == 0;
        at = end + 2;
    }
    if (finished == 0) return;
    if (!fetch_) return scanDownloads();
    // The next request goes once the handler that told of this one has returned.
    fetch_->asked -= finished;
    fetch_->arrived += finished;
    // Several of these calls can be queued before the first one runs, and that one may end the
    // fetch, hence the check inside.
    QTimer::singleShot(0, [this] {
        if (fetch_) fetchMore();
    });
}

// Tells every regular file whose name is new or whose write time differs from the one remembered,
// so a file downloaded again under the same name is told again. The error code keeps a folder that
// cannot be read from throwing.
void RunnerHost::scanDownloads() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(down_, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        const auto written = entry.last_write_time(ec);
        auto it = seen_.find(name);
        if (it != seen_.end() && it->second == written) continue;
        seen_[name] = written;
        ++downloads_;
        const auto size = entry.file_size(ec);
        emit_("downloaded name=" + escaped(name) + " size=" + std::to_string(size));
        if (onDownloaded) onDownloaded(name, size);
    }
}

// A peer "hub" with contacts b and a, next to a peer "c" without contacts, gives "c(),hub(a;b)";
// an empty tree gives "-", so the field never lacks a value.
std::string RunnerHost::treeText() const {
    // Peers and their contacts by name, each sorted, so two trees compare as text.
    const auto& tree = node_->frmMain().tvwConnects;
    std::vector<std::string> peers;
    for (const auto& e : tree.entries()) {
        if (!e.parentKey.empty()) continue;
        std::vector<std::string> kids;
        for (const auto* c : tree.children(e.key)) kids.push_back(escaped(c->text));
        std::sort(kids.begin(), kids.end());
        std::string text = escaped(e.text) + "(";
        for (std::size_t i = 0; i < kids.size(); ++i) text += (i ? ";" : "") + kids[i];
        peers.push_back(text + ")");
    }
    std::sort(peers.begin(), peers.end());
    std::string out;
    for (const auto& p : peers) out += (out.empty() ? "" : ",") + p;
    return out.empty() ? "-" : out;
}

void RunnerHost::tellNearby() {
    // Cleared first, so a change from here on queues an event of its own.
    nearbyToTell_ = false;
    const auto& rows = node_->frmNearby().lstNearby.items();
    std::string nodes;
    for (const auto& row : rows) {
        const auto tab = row.find('\t'), tab2 = row.find('\t', tab + 1);
        nodes += (nodes.empty() ? "" : ",") + escaped(row.substr(0, tab)) + "@" +
                 row.substr(tab + 1, tab2 - tab - 1) + (row.substr(tab2 + 1).empty() ? "" : "+");
    }
    emit_("nearby count=" + std::to_string(rows.size()) + " nodes=" + nodes);
}

// Rows of the nodes nearby that both the announcements and DNS-SD have.
std::size_t RunnerHost::heardBothWays() const {
    const auto& rows = node_->discovery().table().nodes();
    return static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [](const auto& n) { return n.announced && n.published; }));
}

std::string RunnerHost::status() const {
    auto& st = node_->state();
    auto& transfers = node_->transfers();
    int connected = 0;
    // Starts at 1 because slot 0 is the listening one.
    for (int s = 1; s <= st.slotCount; ++s)
        connected += st.slotState(s) == platform::kStateConnected;
    const auto numbers =
        std::count_if(st.fileSlots.begin(), st.fileSlots.end(), [](int v) { return v != 0; });
    std::ostringstream out;
    out << "name=" << escaped(options_.name) << " slots=" << st.slotCount
        << " connected=" << connected << " open=" << st.openCount
        << " files=" << transfers.openFileCount() << " numbers=" << numbers
        << " unanswered=" << transfers.unanswered().size() << " lines=" << lines_
        << " transcript_bytes=" << node_->frmMain().txtOutput.text().size()
        << " downloads=" << downloads_ << " found=" << node_->frmConnect().lstSearch.count()
        << " boxes=" << view_.boxes() << " nearby=" << node_->frmNearby().lstNearby.count()
        << " table=" << node_->discovery().table().nodes().size() << " both=" << heardBothWays()
        << " tree=" << treeText();
    return out.str();
}

}  // namespace qb::e2e
