#pragma once
// Finding the other nodes on the local network, so that the user picks one instead of typing
// its address. Two sources feed one table keyed by node ID: the node's own announcement (a UDP
// datagram to a link-local group and to each interface's broadcast address), and DNS-SD
// through the system's daemon where it runs. It only proposes addresses: a node found is
// reached by the ordinary connection on its port.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "discovery/announcement.h"
#include "discovery/nearbyform.h"
#include "discovery/nearbytable.h"
#include "platform/datagram.h"
#include "platform/servicedirectory.h"
#include "platform/timer.h"

namespace qb::discovery {

inline constexpr int discoveryPort = 2001;  // UDP
inline constexpr const char* discoveryGroup = "224.0.0.160";
inline constexpr const char* serviceType = "_quinbarrow._tcp";
inline constexpr std::int64_t periodMs = 30000;
inline constexpr std::int64_t maxAgeMs = 3 * periodMs;  // at the usual period
// At most one announcement, and one query, per this time, whatever asks for them.
inline constexpr std::int64_t sendGapMs = 1000;
// Nothing heard for this long after discovery starts: the window says what usually blocks it.
inline constexpr std::int64_t quietHintMs = 60000;
// The list follows the table at most this often.
inline constexpr int listDelayMs = 200;

class Discovery {
public:
    struct Parts {
        platform::TimerFactory& timers;
        platform::Clock& clock;
        platform::DatagramSocket* datagrams;    // none: no announcements
        platform::ServiceDirectory* directory;  // none: no DNS-SD
        NearbyForm& form;
        // This node's facts as any peer that connects learns them.
        std::function<Announcement()> self;
        // Whether a connection to the node at address and port is open.
        std::function<bool(const std::string& address, int port)> isConnected;
        // Connects through the ordinary path to "address:port".
        std::function<void(const std::string& target)> connect;
        // One line for the user about how discovery runs.
        std::function<void(const std::string& line)> note;
        // How often the node announces itself; a node not heard for three of them is dropped.
        // Shorter only in tests.
        std::int64_t periodMs = discovery::periodMs;
    };

    explicit Discovery(Parts parts);
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Starts as the form's settings say; they are followed from then on.
    void start();
    void stop();
    bool running() const { return running_; }

    // A connection opened or closed: the list's "connected" marks follow.
    void connectionsChanged();
    // The name or the port changed: the others hear it soon.
    void selfChanged();
    // Double-click or "Connect" on a row of lstNearby.
    void lstNearby_DblClick(int row);

    const NearbyTable& table() const { return table_; }

    // A datagram from address, as the socket hands it on.
    void datagram(std::string_view bytes, const std::string& address);

private:
    void follow();
    void openSocket();
    void announce();
    void query();
    void sendNow(const std::string& bytes);
    void onPeriod();
    void onSendDue();
    void armExpiry();
    void listLater();
    void refreshList();
    void hintIfQuiet();
    void found(const platform::ServiceFound& s);
    void gone(const std::string& instance);
    void publish();

    Parts p_;
    NearbyTable table_;
    bool running_ = false;
    bool socketOpen_ = false;
    std::string ownId_;
    std::int64_t lastAnnounceMs_ = -sendGapMs, lastQueryMs_ = -sendGapMs;
    bool announcePending_ = false, queryPending_ = false;
    bool heardAny_ = false;
    bool saidNoDaemon_ = false;
    bool saidNoPort_ = false;  // said until the port can be had again
    bool republish_ = false;   // the DNS-SD record follows with the next announcement
    std::map<std::string, std::string> instanceIds_;  // DNS-SD instance -> node ID
    std::unique_ptr<platform::Timer> period_, sendDue_, expiry_, list_, hint_;
};

}  // namespace qb::discovery
