#pragma once
// One node of a simulated network, with what a test reads off it: the transcript line by
// line, the tree as text, the status counter, the boxes it showed and every message it sent.

#include <string>
#include <vector>

#include "node/node.h"
#include "sim/nofiles.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simnetwork.h"
#include "sim/platform/simrecorder.h"
#include "sim/platform/simtimers.h"
#include "sim/platform/simview.h"
#include "sim/platform/wiretap.h"

namespace qb::sim {

// Where a node keeps its key: a real folder of the test's, read and written by the key store.
// Without a store the node has no key, and its lane stays unencrypted.
struct NodeKeys {
    platform::KeyStore* store = nullptr;
    std::string folder;  // ending in "/"
};

class SimNode {
public:
    struct Line {
        std::string text;
        bool red;
    };

    using Keys = NodeKeys;

    // A node on host ip, loaded, with its user name and welcome message set; laneOffer false
    // for one that speaks only the plain wire.
    SimNode(SimNetwork& network, SimTimers& timers, SimClock& clock, const std::string& name,
            const std::string& ip, bool laneOffer = true, Keys keys = {});
    SimNode(const SimNode&) = delete;
    SimNode& operator=(const SimNode&) = delete;

    const std::string& ip() const { return ip_; }
    const std::string& name() const { return name_; }
    bool laneOffer() const { return laneOffer_; }
    const Keys& keys() const { return keys_; }
    std::string welcomeText() const { return "Welcome to " + name_ + "'s node."; }

    core::MainForm& form() { return node.frmMain(); }
    core::NodeState& state() { return node.state(); }

    // Every transcript line appended since start-up, as appended.
    const std::vector<Line>& lines() const { return lines_; }
    std::vector<std::string> texts() const;
    // The newest line ("" before any), and whether it was coloured red.
    std::string lastLine() const { return lines_.empty() ? std::string() : lines_.back().text; }
    bool lastLineRed() const { return !lines_.empty() && lines_.back().red; }
    // The lines that a peer's chat produced: those beginning with its name and ": ".
    std::vector<std::string> chatFrom(const std::string& name) const;
    // The tree as text: top-level entries in order, each with its children in brackets,
    // "Ann[Bob,Cy] Dee".
    std::string tree();
    // Status panel 2.
    std::string counter() { return form().StatusBar1[1].get(); }
    std::vector<std::string> boxes() const;

    // Selects the first tree entry with this text under a parent with that text ("" for a
    // top-level entry); false when there is none.
    bool select(const std::string& text, const std::string& parentText = "");
    // Types a chat line and presses Send.
    void say(const std::string& text);

private:
    std::string name_;
    std::string ip_;
    bool laneOffer_;
    Keys keys_;
    std::vector<Line> lines_;

public:
    WireTap tap;
    SimView view;
    NoFiles files;
    SimRecorder recorder;
    node::Node node;
};

}  // namespace qb::sim
