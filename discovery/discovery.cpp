#include "discovery/discovery.h"

#include <algorithm>
#include <charconv>

namespace qb::discovery {

namespace {

std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> names;
    std::string name;
    for (char c : text + ",") {
        if (c == ',' || c == ' ') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    return names;
}

std::string lanesText(const std::vector<int>& lanes) {
    std::string s;
    for (int l : lanes) s += (s.empty() ? "" : ",") + std::to_string(l);
    return s;
}

// The facts of a DNS-SD TXT record, checked as an announcement's are.
std::optional<Announcement> fromTxt(const platform::TxtRecord& txt, int port) {
    Announcement a;
    a.port = port;
    bool ours = false;
    for (const auto& [key, value] : txt) {
        if (key == "v") ours = value == std::to_string(datagramVersion);
        if (key == "id") a.nodeId = value;
        if (key == "name") a.name = value;
        if (key == "fp") a.fingerprint = value;
        if (key != "lanes") continue;
        for (const auto& l : splitNames(value)) {
            int n = 0;
            const auto [end, err] = std::from_chars(l.data(), l.data() + l.size(), n);
            if (err != std::errc() || end != l.data() + l.size() || n < 1 || n > 255 ||
                a.lanes.size() >= lanesMax)
                return std::nullopt;
            a.lanes.push_back(n);
        }
    }
    // The same checks as a datagram's: a record that would not encode is not taken.
    if (!ours || encodeAnnouncement(a).empty()) return std::nullopt;
    return a;
}

}  // namespace

Discovery::Discovery(Parts parts) : p_(std::move(parts)) {
    auto timer = [this](void (Discovery::*f)()) {
        auto t = p_.timers.createTimer();
        t->onTimeout = [this, f] { (this->*f)(); };
        return t;
    };
    period_ = timer(&Discovery::onPeriod);
    sendDue_ = timer(&Discovery::onSendDue);
    expiry_ = timer(&Discovery::armExpiry);
    list_ = timer(&Discovery::refreshList);
    hint_ = timer(&Discovery::hintIfQuiet);
    p_.form.chkDiscovery.onChange([this](const int&) { follow(); });
    p_.form.txtDiscoveryInterfaces.onChange([this](const std::string&) {
        if (running_) openSocket();
    });
    if (p_.datagrams) {
        p_.datagrams->onDatagram = [this](std::string_view b, const std::string& from) {
            datagram(b, from);
        };
        p_.datagrams->onNetworkChanged = [this] {
            if (!running_) return;
            openSocket();
        };
    }
    if (p_.directory) {
        p_.directory->onFound = [this](const platform::ServiceFound& s) { found(s); };
        p_.directory->onGone = [this](const std::string& i) { gone(i); };
        p_.directory->onUnavailable = [this](const std::string& why) {
            if (saidNoDaemon_) return;
            saidNoDaemon_ = true;
            if (p_.note)
                p_.note("DNS-SD is not available (" + why +
                        "): nodes nearby are found by their announcements alone.");
        };
    }
}

Discovery::~Discovery() {
    if (p_.datagrams) {
        p_.datagrams->onDatagram = nullptr;
        p_.datagrams->onNetworkChanged = nullptr;
    }
    if (p_.directory) {
        p_.directory->onFound = nullptr;
        p_.directory->onGone = nullptr;
        p_.directory->onUnavailable = nullptr;
    }
}

void Discovery::start() {
    running_ = false;
    follow();
}

void Discovery::follow() {
    const bool on = p_.form.chkDiscovery.get() != 0;
    if (on == running_) return;
    if (!on) {
        stop();
        return;
    }
    running_ = true;
    ownId_ = p_.self().nodeId;
    heardAny_ = false;
    openSocket();
    if (p_.directory) {
        publish();
        p_.directory->browse(serviceType);
    }
    hint_->start(static_cast<int>(quietHintMs));
}

void Discovery::stop() {
    running_ = false;
    for (auto* t : {period_.get(), sendDue_.get(), expiry_.get(), hint_.get()}) t->stop();
    announcePending_ = queryPending_ = false;
    if (p_.datagrams) p_.datagrams->close();
    socketOpen_ = false;
    if (p_.directory) {
        p_.directory->stopBrowsing();
        p_.directory->unpublish();
    }
    table_.clear();
    instanceIds_.clear();
    p_.form.lblNearbyHint = "";
    listLater();
}

// At start, and whenever the interfaces change: the socket joins the group where it can now,
// and the network hears of this node and is asked who is there.
void Discovery::openSocket() {
    if (!p_.datagrams) return;
    p_.datagrams->close();
    socketOpen_ = p_.datagrams->open(discoveryPort, discoveryGroup,
                                     splitNames(p_.form.txtDiscoveryInterfaces.get()));
    if (!socketOpen_) {
        if (p_.note && !saidNoPort_)
            p_.note("Nodes nearby cannot be announced or heard: UDP port " +
                    std::to_string(discoveryPort) + " cannot be had.");
        saidNoPort_ = true;
        return;
    }
    saidNoPort_ = false;
    query();
    announce();
    period_->start(static_cast<int>(p_.periodMs));
}

void Discovery::sendNow(const std::string& bytes) {
    if (!socketOpen_ || bytes.empty()) return;
    p_.datagrams->sendToGroup(bytes);
    for (const auto& i : p_.datagrams->interfaces())
        if (!i.broadcast.empty()) p_.datagrams->sendTo(bytes, i.broadcast);
}

// Announcements and queries go at most once per sendGapMs each: a burst of requests (queries
// from others, network changes) is answered by one datagram when the gap has passed.
void Discovery::announce() {
    announcePending_ = true;
    onSendDue();
}

void Discovery::query() {
    queryPending_ = true;
    onSendDue();
}

void Discovery::onSendDue() {
    if (!running_) return;
    const auto now = p_.clock.nowMs();
    if (queryPending_ && now - lastQueryMs_ >= sendGapMs) {
        queryPending_ = false;
        lastQueryMs_ = now;
        sendNow(encodeQuery(ownId_));
    }
    if (announcePending_ && now - lastAnnounceMs_ >= sendGapMs) {
        announcePending_ = false;
        lastAnnounceMs_ = now;
        sendNow(encodeAnnouncement(p_.self()));
        // DNS-SD hears of a change as often as the announcements do, at most.
        if (republish_) publish();
        republish_ = false;
    }
    if ((queryPending_ || announcePending_) && !sendDue_->isActive()) {
        const auto last = !queryPending_      ? lastAnnounceMs_
                          : !announcePending_ ? lastQueryMs_
                                              : std::min(lastQueryMs_, lastAnnounceMs_);
        sendDue_->start(static_cast<int>(std::max<std::int64_t>(last + sendGapMs - now, 1)));
    }
}

void Discovery::onPeriod() {
    announce();
    period_->start(static_cast<int>(p_.periodMs));
}

void Discovery::datagram(std::string_view bytes, const std::string& address) {
    if (!running_) return;
    const auto d = parseDatagram(bytes);
    if (!d || d->facts.nodeId == ownId_) return;
    if (d->kind == Datagram::Kind::Query) {
        announce();
        return;
    }
    if (table_.heard(d->facts, address, NearbyTable::Source::Announcement, p_.clock.nowMs()) !=
        NearbyTable::Change::None)
        listLater();
    heardAny_ = true;
    if (!expiry_->isActive()) armExpiry();
}

// Drops the rows that aged out and waits for the next to.
void Discovery::armExpiry() {
    const auto now = p_.clock.nowMs();
    if (table_.expire(now, 3 * p_.periodMs)) listLater();
    if (const auto next = table_.nextExpiryMs(3 * p_.periodMs))
        expiry_->start(static_cast<int>(std::max<std::int64_t>(*next - now, 1)));
}

void Discovery::selfChanged() {
    if (!running_) return;
    republish_ = true;
    announce();
}

void Discovery::connectionsChanged() { listLater(); }

void Discovery::listLater() {
    if (!list_->isActive()) list_->start(listDelayMs);
}

void Discovery::refreshList() {
    auto& list = p_.form.lstNearby;
    std::vector<std::string> rows;
    for (const auto& n : table_.nodes()) {
        const bool connected = p_.isConnected && p_.isConnected(n.address, n.facts.port);
        rows.push_back(n.facts.name + "\t" + n.address + ":" + std::to_string(n.facts.port) + "\t" +
                       (connected ? "connected" : ""));
    }
    if (rows == list.items()) return;
    const int selected = list.selected();
    list.clear();
    for (auto& r : rows) list.add(std::move(r));
    if (selected >= 0 && selected < list.count()) list.select(selected);
    if (heardAny_ || !table_.nodes().empty()) p_.form.lblNearbyHint = "";
}

void Discovery::hintIfQuiet() {
    if (!running_ || heardAny_ || !table_.nodes().empty()) return;
    p_.form.lblNearbyHint =
        "No other node has been heard on this network for a minute. If others run here, a "
        "firewall may block UDP port " +
        std::to_string(discoveryPort) +
        " (on this computer or theirs), or the network keeps its clients apart (many guest "
        "and public Wi-Fi networks do). Connecting by address still works.";
}

void Discovery::lstNearby_DblClick(int row) {
    const auto& nodes = table_.nodes();
    if (row < 0 || static_cast<std::size_t>(row) >= nodes.size() || !p_.connect) return;
    const auto& n = nodes[static_cast<std::size_t>(row)];
    p_.connect(n.address + ":" + std::to_string(n.facts.port));
}

void Discovery::publish() {
    if (!p_.directory || !running_) return;
    const Announcement a = p_.self();
    platform::TxtRecord txt{{"v", std::to_string(datagramVersion)},
                            {"id", a.nodeId},
                            {"name", a.name},
                            {"lanes", lanesText(a.lanes)}};
    if (!a.fingerprint.empty()) txt.emplace_back("fp", a.fingerprint);
    p_.directory->publish(a.nodeId, serviceType, a.port, txt);
}

void Discovery::found(const platform::ServiceFound& s) {
    if (!running_) return;
    const auto a = fromTxt(s.txt, s.port);
    if (!a || a->nodeId == ownId_) return;
    // Each instance holds one ID; the table's bounds hold for this map too.
    if (instanceIds_.size() >= NearbyTable::nodesMax) {
        std::erase_if(instanceIds_, [this](const auto& e) {
            const auto& nodes = table_.nodes();
            return std::none_of(nodes.begin(), nodes.end(),
                                [&](const NearbyNode& n) { return n.facts.nodeId == e.second; });
        });
        if (instanceIds_.size() >= NearbyTable::nodesMax) return;
    }
    instanceIds_[s.instance] = a->nodeId;
    table_.heard(*a, s.address, NearbyTable::Source::DnsSd, p_.clock.nowMs());
    heardAny_ = true;
    listLater();
}

void Discovery::gone(const std::string& instance) {
    const auto it = instanceIds_.find(instance);
    if (it == instanceIds_.end()) return;
    if (table_.unpublished(it->second, p_.clock.nowMs(), 3 * p_.periodMs)) listLater();
    instanceIds_.erase(it);
    if (!expiry_->isActive()) armExpiry();
}

}  // namespace qb::discovery
