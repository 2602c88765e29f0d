#pragma once
// One whole node for the end-to-end runs: the node on the Qt platform, with application, share
// and download folders of its own, driven by one-line text commands, and telling what it shows
// as one line per event (transcript lines, boxes, search results, finished downloads).

#include <QHostAddress>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "node/node.h"
#include "platform/openssl/opensslkeystore.h"
#include "platform/qt/avahidirectory.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtdatagramsocket.h"
#include "platform/qt/qtfilesystem.h"
#include "platform/qt/qtnetwork.h"
#include "platform/qt/qttimers.h"
#include "recordingview.h"
#include "silentrecorder.h"

namespace qb::e2e {

class RunnerHost {
public:
    using Emit = std::function<void(const std::string& line)>;
    struct Options {
        std::string name;
        std::filesystem::path folder;  // app/, share/ and down/ are made inside
        // AnyIPv4 listens on every address, as the program does; a loopback address lets
        // many hosts share one machine and one port.
        QHostAddress bindAddress{QHostAddress::AnyIPv4};
        int port = 2001;
        bool transcriptLines = true;  // one "line" event per transcript line
        bool laneOffer = true;        // false: the node speaks only the plain wire
        // Nodes nearby: by announcements, and by DNS-SD through the system bus's daemon.
        bool announcements = false;
        bool dnsSd = false;
        int nearbyPeriodMs = 0;  // the usual 30 s when 0
        // A key of its own in its app folder, as the program has: its lane with other nodes
        // with keys is encrypted. Without, the lane stays clear.
        bool key = false;
    };

    RunnerHost(Options options, Emit sink);
    ~RunnerHost();
    RunnerHost(const RunnerHost&) = delete;
    RunnerHost& operator=(const RunnerHost&) = delete;

    // Runs one command line; false, with an "error" event, when it is not understood.
    //   connect IP | say TEXT | list IP | download IP NAME | search TEXT | drop IP | refresh |
    //   fetch IP WINDOW NAME...
    bool command(const std::string& line);

    void connectTo(const std::string& ip);
    void say(const std::string& text);
    // Asks the directly connected peer at ip for its listing, or for the file name.
    bool list(const std::string& ip);
    bool download(const std::string& ip, const std::string& name);
    // Asks the peer at ip for every name, one "Request Selected File" each as the user picks
    // them, with at most window of them asked for and not yet arrived; then tells
    // "fetched count=N ms=T", T from the first request to the last file's arrival. The files
    // of a fetch are not reported one by one: the caller checks them.
    bool fetch(const std::string& ip, int window, std::vector<std::string> names);
    void search(const std::string& text);
    bool drop(const std::string& ip);
    // Closes every connection; the node can be destroyed after this.
    void exit();

    // The node's counters and tree as key=value fields on one line.
    std::string status() const;
    // The peer at ip is a top-level entry of the tree (it has identified itself).
    bool knows(const std::string& ip) const;
    const std::filesystem::path& downloadFolder() const { return down_; }
    const std::filesystem::path& shareFolder() const { return share_; }
    node::Node& node() { return *node_; }

    // A file that took its name in the download folder: name and size.
    std::function<void(const std::string& name, std::uintmax_t size)> onDownloaded;

private:
    const core::TreeEntry* peerEntry(const std::string& ip) const;
    void transcriptAppended(const std::string& appended);
    void scanDownloads();
    // "nearby count=N nodes=name@address:port[+],..." once the list has settled.
    void tellNearby();
    std::size_t heardBothWays() const;
    std::string treeText() const;
    void fetchMore();

    Options options_;
    Emit emit_;
    std::filesystem::path app_, share_, down_;
    platform::openssl::OpenSslKeyStore keys_;
    platform::qt::QtNetwork network_;
    platform::qt::QtTimers timers_;
    platform::qt::QtClock clock_;
    platform::qt::QtFileSystem files_;
    RecordingView view_;
    SilentRecorder recorder_;
    std::unique_ptr<platform::qt::QtDatagramSocket> datagrams_;
    std::unique_ptr<platform::qt::AvahiDirectory> directory_;
    bool nearbyToTell_ = false;
    std::unique_ptr<node::Node> node_;
    std::map<std::string, std::filesystem::file_time_type> seen_;
    bool listAsked_ = false;  // a listing is awaited (download() fills the list itself)
    int downloads_ = 0;
    int lines_ = 0;
    struct Fetch {
        std::string ip;
        std::vector<std::string> names;
        std::size_t next = 0;  // names[next] is the next to ask for
        int window = 1;
        int asked = 0;  // asked for and not yet arrived
        int arrived = 0;
        std::chrono::steady_clock::time_point start;
    };
    std::optional<Fetch> fetch_;
};

}  // namespace qb::e2e
