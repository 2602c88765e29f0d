/*
 * Wraps one node with simulated services and turns its form into plain values a test can compare.
 * The constructor wires the services, listens to the transcript and loads the node; after that,
 * select and say act on the form as a user would, while texts, chatFrom, tree and boxes read the
 * results. Nothing here advances the clock, so the owner of the scheduler must run it between
 * acting and reading.
 */
#include "sim/simnode.h"

#include <memory>

namespace qb::sim {

namespace {

// The one place a simulated node's services and options are put together.
platform::Services servicesOf(WireTap& tap, SimTimers& timers, SimClock& clock, SimView& view,
                              NoFiles& files, SimRecorder& recorder) {
    return platform::Services{tap, timers, clock, view, files, recorder};
}

node::Node::Options optionsFor(const std::string& ip, bool laneOffer, const SimNode::Keys& keys) {
    node::Node::Options o{keys.store ? keys.folder : "/sim/" + ip + "/app/", "/sim/" + ip};
    o.laneOffer = laneOffer;
    o.keyStore = keys.store;
    return o;
}

}  // namespace

// The node is declared last, so the services it is handed are built before it and outlive it. Its
// options read keys_, as keys has been moved from. The transcript callback is set before Form_Load
// to catch the loading lines.
SimNode::SimNode(SimNetwork& network, SimTimers& timers, SimClock& clock, const std::string& name,
                 const std::string& ip, bool laneOffer, Keys keys)
    : name_(name),
      ip_(ip),
      laneOffer_(laneOffer),
      keys_(std::move(keys)),
      tap(network.host(ip)),
      view(&network.scheduler()),
      files("/sim/" + ip),
      recorder(&network.scheduler()),
      node(servicesOf(tap, timers, clock, view, files, recorder),
           optionsFor(ip, laneOffer, keys_)) {
    form().txtOutput.onAppend([this](const std::string& piece, bool red) {
        // Every append is CR LF and the line.
        lines_.push_back(Line{piece.substr(2), red});
    });
    node.Form_Load();
    form().txtName = name;
    state().welcomeMessage = welcomeText();
}

std::vector<std::string> SimNode::texts() const {
    std::vector<std::string> out;
    for (const Line& l : lines_) out.push_back(l.text);
    return out;
}

// The colon and space are part of the match, so for "Ann" the line "Ann: hi" gives "hi" while
// "Anna: hi" is left out.
std::vector<std::string> SimNode::chatFrom(const std::string& name) const {
    std::vector<std::string> out;
    const std::string head = name + ": ";
    for (const Line& l : lines_) {
        if (l.text.compare(0, head.size(), head) == 0) out.push_back(l.text.substr(head.size()));
    }
    return out;
}

std::string SimNode::tree() {
    const core::Tree& t = form().tvwConnects;
    std::string out;
    for (const core::TreeEntry& e : t.entries()) {
        // Children are printed with their parent below, so here they are passed over.
        if (!e.parentKey.empty()) continue;
        if (!out.empty()) out += ' ';
        out += e.text;
        const auto kids = t.children(e.key);
        if (kids.empty()) continue;
        out += '[';
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (i > 0) out += ',';
            out += kids[i]->text;
        }
        out += ']';
    }
    return out;
}

std::vector<std::string> SimNode::boxes() const {
    std::vector<std::string> out;
    for (const SimView::Box& b : view.boxes()) out.push_back(b.text);
    return out;
}

// The same name can stand at top level and under other peers, so the parent's text decides. A
// top-level entry finds no parent and compares as "".
bool SimNode::select(const std::string& text, const std::string& parentText) {
    core::Tree& t = form().tvwConnects;
    for (const core::TreeEntry& e : t.entries()) {
        if (e.text != text) continue;
        const core::TreeEntry* parent = t.find(e.parentKey);
        const std::string under = parent ? parent->text : std::string();
        if (under == parentText) return t.select(e.key);
    }
    return false;
}

void SimNode::say(const std::string& text) {
    form().txtSend = text;
    node.cmdSend_Click();
}

}  // namespace qb::sim
