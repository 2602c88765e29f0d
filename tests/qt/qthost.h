#pragma once
// A whole node without windows on the Qt platform, in one process with others: real loopback
// connections, listening on an address of its own, with a folder of its own (app, share and
// down below it) that goes when the node goes.

#include <QHostAddress>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "node/node.h"
#include "offlineservices.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtfilesystem.h"
#include "platform/qt/qtnetwork.h"
#include "platform/qt/qttimers.h"
#include "platform/recorder.h"
#include "sim/platform/simview.h"

namespace qb::qttest {

// One port free on every address; several test runs may share the machine.
int freePortOn(const std::vector<QHostAddress>& addresses);

std::string readAll(const std::filesystem::path& p);
void write(const std::filesystem::path& p, const std::string& bytes);

struct QtHost {
    // The node is loaded, with its user name, the port and its download folder set. recorder:
    // what it records and plays clips with; without one, a stand-in that touches no sound
    // device. A recorder given must outlive the host. laneOffer false: a node that speaks only
    // the plain wire. keys: where its key is made and read (in its app folder); without, it
    // has none and its lane stays unencrypted.
    QtHost(const std::string& ip, const std::string& name, int port,
           platform::Recorder* recorder = nullptr, bool laneOffer = true,
           platform::KeyStore* keys = nullptr);
    ~QtHost();
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

    // Connects to the peer and waits until each has the other in its tree; then lets the
    // welcomes and contact lists go by, so that a message only a quiet time can end does not
    // meet the test's next one in one read on a busy machine. False when they never connect.
    bool connectTo(const QtHost& peer);
    bool connectedTo(const QtHost& peer) const;
    std::string transcript() const { return node->frmMain().txtOutput.text(); }
    // True when the run's transcript had the line, even where the node's own transcript has
    // let it go since (it keeps only its newest lines).
    bool transcriptHas(const std::string& line) const;

    std::string address;
    std::filesystem::path dir;
    platform::qt::QtNetwork network;
    platform::qt::QtTimers timers;
    platform::qt::QtClock clock;
    platform::qt::QtFileSystem files;
    IdleRecorder standInRecorder;
    sim::SimView view;
    std::unique_ptr<node::Node> node;
    std::string heard;  // every line the node's transcript was given, whole
};

}  // namespace qb::qttest
