/*
 * Assembles the whole node behind Node: NodeImpl owns the state, the forms and the parts, and
 * Node's methods pass user actions to the part that handles them. Messages come from the
 * transport, are first noted by peers and then go to the dispatcher, where the parts registered
 * their verbs. Construction only wires the parts; Form_Load then brings the node to life in a
 * fixed order: folders, saved settings, listener, key, discovery. The parts share st, the forms
 * and the services through ctx.
 */
#include "node/node.h"

#include <optional>

#include "conversation/chat.h"
#include "conversation/voiceclip.h"
#include "core/bounds.h"
#include "core/connections.h"
#include "core/contacts.h"
#include "core/context.h"
#include "core/dispatcher.h"
#include "core/int16.h"
#include "core/peers.h"
#include "core/transport.h"
#include "core/viewops.h"
#include "discovery/discovery.h"
#include "identity/identity.h"
#include "identity/lanewatch.h"
#include "identity/nodeid.h"
#include "records/activitylog.h"
#include "records/connectionport.h"
#include "records/discoverysettings.h"
#include "records/favorites.h"
#include "records/newssetting.h"
#include "records/preferences.h"
#include "records/recentaddresses.h"
#include "sharing/listing.h"
#include "sharing/resultfetch.h"
#include "sharing/search.h"
#include "sharing/transferrecords.h"
#include "sharing/transfers.h"

namespace qb::node {

using namespace core;

// The transport is made before the transfers it asks about, so it asks through this.
class OpenFiles : public Expectations {
public:
    // t is null until the body of NodeImpl's constructor sets it; up to then no file counts as
    // open, instead of a call through a missing object.
    bool isOpenForSending(int f) const override { return t && t->isOpenForSending(f); }
    bool isOpenForReceiving(int f) const override { return t && t->isOpenForReceiving(f); }
    const sharing::Transfers* t = nullptr;
};

// Everything the node is made of. The order of the members is the order they are built in and,
// reversed, the order they are destroyed in; since the parts are handed one another, a member must
// stay after those its initializer uses.
class NodeImpl {
public:
    // The transport is handed files while files.t is still null, because transfers is built much
    // later. The body runs when every member exists, closes that gap and connects the transport's
    // events to the parts.
    NodeImpl(platform::Services services, Node::Options options, const CodePage& codePage)
        : options(std::move(options)),
          view(st, form, services.view, services.clock),
          transport(st, services.timers, services.clock, files),
          ctx{services, st, form, connectForm, welcomeForm, view, transport},
          dispatcher(transport, services.view) {
        st.codePage = codePage;
        // this-> is needed: the bare name is the parameter, already moved from.
        transport.offerLane(this->options.laneOffer);
        transport.onLaneBroken = [this](int slot, const std::string& what) {
            connections.laneBroken(slot, what);
        };
        // heard comes first because dispatch takes the text away with the move; afterwards m has
        // nothing dependable in it.
        transport.onMessage([this](int slot, std::string m) {
            peers.heard(slot, m);
            dispatcher.dispatch(slot, std::move(m));
        });
        transport.onChunk([this](int slot, std::string_view m) {
            peers.heard(slot, m);
            dispatcher.dispatch(slot, m);
        });
        files.t = &transfers;
        transfers.setRecords(&transferRecords);
        transfers.setClipHooks(&clipHooks);
        transferRecords.onChange([this](sharing::TransferRecords::Change c, int id) {
            if (c == sharing::TransferRecords::Change::Ended) transferEnded(id);
        });
        transport.onGiveWay([this](int slot, Transport::GiveWay why) { giveWay(slot, why); });
    }

    // clipHooks is declared after transfers and so is destroyed before it; taking the pointer back
    // first keeps transfers from holding one to a dead object while the node is torn down.
    ~NodeImpl() { transfers.setClipHooks(nullptr); }

    // A slot over the node's budgets: an unfinished message thrown away is told once; a peer
    // that reads nothing is let go.
    void giveWay(int slot, Transport::GiveWay why) {
        // An unfinished message costs the peer only that message: the connection stays. The other
        // case goes on to the close below.
        if (why == Transport::GiveWay::Unfinished) {
            tellOverstep(ctx, slot, Overstep::Unfinished,
                         "sent a message that did not end while the node held too much of such "
                         "messages; it was thrown away.");
            return;
        }
        if (st.slotState(slot) == platform::kStateClosed) return;
        view.appendTranscriptLine(peerLabel(ctx, slot) +
                                  " reads nothing of what is sent to it; the connection was "
                                  "closed.");
        connections.dropSlot(slot);
    }

    // A file that came or went, or did not, is news; a voice clip is news when it is played,
    // and a transfer the user cancelled is none.
    void transferEnded(int id) {
        const sharing::TransferRecord* r = transferRecords.find(id);
        if (!r || r->clip) return;
        using K = platform::News::Kind;
        using S = sharing::TransferRecord::State;
        const bool down = r->direction == sharing::TransferRecord::Direction::Download;
        if (r->state == S::Done)
            view.news({down ? K::Downloaded : K::Uploaded, r->peer, r->name, {}});
        else if (r->state == S::Failed)
            view.news({down ? K::DownloadFailed : K::UploadFailed, r->peer, r->name, r->reason});
    }

    // The first line of a first start: what is shared, where downloads go, and where to
    // change them. (Folders are the disk's names, UTF-8 as the transcript holds them.)
    void sayFirstStart(bool shareSet) {
        const std::string where = " on the Share/Upload page.";
        const std::string downloads = " Downloads go to the folder " + form.Dir1.get() +
                                      " (the Download page chooses another).";
        if (!shareSet) {
            view.noticeLine("File sharing is off: the folder " + options.currentFolder +
                            " could not be made. Choose a folder to share" + where + downloads);
            return;
        }
        const std::string& folder = form.Dir2.get();
        const bool empty = ctx.services.files.listFiles(folder).empty();
        view.noticeLine("Sharing the folder " + folder + (empty ? ", empty for now" : "") +
                        ". Choose another folder, or No file sharing," + where + downloads);
    }

    Node::Options options;
    NodeState st;
    MainForm form;
    ConnectForm connectForm;
    WelcomeForm welcomeForm;
    OpenFiles files;
    ViewOps view;
    Transport transport;
    Context ctx;
    // Each part is built after the parts it is handed, and registers its verbs and events from
    // its constructor.
    Dispatcher dispatcher;
    Connections connections{ctx};
    Contacts contacts{ctx, connections};
    Peers peers{ctx, dispatcher, connections, contacts};
    conversation::Chat chat{ctx, dispatcher, contacts};
    sharing::Listing listing{ctx, dispatcher};
    sharing::TransferRecords transferRecords{ctx.services.clock};
    sharing::Transfers transfers{ctx, dispatcher, connections, listing};
    sharing::Search search{ctx, dispatcher, connections, listing};
    sharing::ResultFetch resultFetch{ctx, connections, transfers};
    // The clip is told whether its announcement went out: only SendFailed counts as a no.
    conversation::VoiceClip voiceClip{ctx, [this](int slot) {
                                          return transfers.sendClip(slot) !=
                                                 sharing::Transfers::Announce::SendFailed;
                                      }};
    // The transfer drives the clip's recorder at the clip's points.
    struct ClipHooks : sharing::ClipHooks {
        explicit ClipHooks(conversation::VoiceClip& clip) : clip(clip) {}
        void recorder(const std::string& command) override { clip.recorder(command); }
        conversation::VoiceClip& clip;
    } clipHooks{voiceClip};

    DefaultPortForm portForm;
    // The preferences act on the chat and the folders through these callbacks, which use parts
    // built earlier. The two folder callbacks give back whether the folder was taken.
    records::Preferences preferences{
        ctx,
        {.welcomeLoaded = [this] { chat.frmWelcome_Load(); },
         .downloadFolder = [this](const std::string& p) { return listing.setDownloadFolder(p); },
         .shareFolder = [this](const std::string& p) { return listing.setShareFolder(p); }}};
    records::Favorites favorites{ctx, connections};
    records::RecentAddresses recentAddresses{ctx.services.files, st.codePage,
                                             connectForm.recentAddresses};
    records::ActivityLog log{ctx};
    records::ConnectionPort port{ctx, portForm};
    records::NewsSetting newsSetting{ctx};

    // The node's key and ID, made on the first start in the data folder (Form_Load).
    std::optional<identity::Identity> identity;
    // Empty until loadIdentity runs, and for the whole run without a key store; Node's methods
    // test it before use. It is declared after identity, to which it may hold a pointer, and so is
    // destroyed first.
    std::optional<identity::LaneWatch> laneWatch;
    bool noTls = false;  // a key, but no TLS here: the lane stays unencrypted
    // Loads the key and decides whether lanes go over TLS. It needs st.appFolder with its ending
    // "/", so it runs from Form_Load and not from the constructor.
    void loadIdentity() {
        if (!options.keyStore) return;
        identity.emplace(*options.keyStore, st.appFolder,
                         [this](const std::string& line) { view.appendTranscriptLine(line); });
        const bool key = identity->credentials() != nullptr;
        noTls = key && !ctx.services.network.tlsAvailable();
        if (noTls && options.laneOffer) view.appendTranscriptLine(identity::LaneWatch::noTlsLine());
        // All three must hold for TLS: a usable key, a TLS backend and the laneTls option.
        // Otherwise secure is null, yet the watch is still made, so that its security can tell a
        // clear lane from no lane.
        identity::Identity* secure = key && !noTls && options.laneTls ? &*identity : nullptr;
        laneWatch.emplace(ctx, connections, secure);
        transport.secureWith(secure);
    }

    // --- Nodes nearby: built and wired here; the rest of this file knows nothing of them. ---
    discovery::NearbyForm nearbyForm;
    // Besides its timers and sources, Discovery gets callbacks into the node: who the node is,
    // whether an address is connected already, how to connect and how to say something. A period
    // of 0 or less in the options means the default one.
    discovery::Discovery nearby{
        {services().timers, services().clock, options.datagrams, options.serviceDirectory,
         nearbyForm, [this] { return nearbySelf(); },
         [this](const std::string& a, int p) {
             return connections.isAlreadyConnected(a) == -1 || connections.isConnectedTo(a, p);
         },
         [this](const std::string& t) { connections.cmdConnect_Click(t); },
         [this](const std::string& l) { view.noticeLine(l); },
         options.nearbyPeriodMs > 0 ? options.nearbyPeriodMs : discovery::periodMs}};
    std::string nodeId, fingerprint;
    const platform::Services& services() const { return ctx.services; }
    // Built anew at each call, so a changed name or port is in the next one. The list of lanes is
    // empty when none is offered, {2} when the transport offers TLS and {1} when only the clear
    // lane is on offer.
    discovery::Announcement nearbySelf() const {
        return {nodeId, discovery::announcedName(form.txtName.get()), st.connectionPort,
                !options.laneOffer      ? std::vector<int>{}
                : transport.offersTls() ? std::vector<int>{2}
                                        : std::vector<int>{1},
                fingerprint};
    }
    // The node's ID as announcements carry it (lower case, no "-") and the key's fingerprint
    // (the SHA-256 the ID spells, in hex); without a key, the random ID kept for nearby nodes.
    void chooseNearbyId() {
        // An identity whose key failed has an empty nodeId, which parseNodeId refuses for its
        // length; so a missing key store and an unusable key both end at the random ID.
        const auto digest = identity ? identity::parseNodeId(identity->nodeId()) : std::nullopt;
        if (!digest) {
            nodeId = records::loadOrMakeNodeId(ctx.services.files,
                                               st.appFolder + records::nodeIdFileName);
            return;
        }
        nodeId.clear();
        for (char c : identity->nodeId())
            if (c != '-') nodeId += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        static constexpr char hex[] = "0123456789abcdef";
        fingerprint.clear();
        for (auto b : *digest) {
            fingerprint += hex[b >> 4];
            fingerprint += hex[b & 15];
        }
    }
    // The order matters: the ID first, then the saved values into the form, then the hooks, so
    // that loading the settings does not write them back. Discovery starts last, when its form and
    // the node's ID are ready.
    void startNearby() {
        // A node built without either source (the tests of other parts) keeps no file for it.
        if (!options.datagrams && !options.serviceDirectory) return;
        auto& files = ctx.services.files;
        chooseNearbyId();
        const auto path = st.appFolder + records::discoveryFileName;
        const auto saved = records::loadDiscoverySettings(files, path);
        nearbyForm.chkDiscovery = saved && !saved->on ? 0 : 1;
        nearbyForm.txtDiscoveryInterfaces = saved ? saved->interfaces : "";
        // Kept by two hooks after this call has returned, so it copies path and reaches the files
        // through this. A change of either field saves both.
        auto save = [this, path] {
            records::saveDiscoverySettings(
                ctx.services.files, path,
                {nearbyForm.chkDiscovery.get() != 0, nearbyForm.txtDiscoveryInterfaces.get()});
        };
        nearbyForm.chkDiscovery.onChange([save](const int&) { save(); });
        nearbyForm.txtDiscoveryInterfaces.onChange([save](const std::string&) { save(); });
        // The text of this status panel serves as the signal that the connections changed, so code
        // that stopped writing it would leave Discovery uninformed.
        form.StatusBar1[1].onChange([this](const std::string&) { nearby.connectionsChanged(); });
        form.txtName.onChange([this](const std::string&) { nearby.selfChanged(); });
        nearby.start();
    }
    // --- end of nodes nearby ---
};

Node::Node(platform::Services services, Options options, CodePage codePage)
    : impl_(std::make_unique<NodeImpl>(services, std::move(options), codePage)) {
    // The parts have registered their verbs by now, since they do so in their constructors; a
    // check any earlier would see a partial table.
    impl_->dispatcher.checkComplete();
}
// Defined here, where NodeImpl is a complete type, as the unique_ptr needs it to delete one.
Node::~Node() = default;

NodeState& Node::state() { return impl_->st; }
const CodePage& Node::codePage() const { return impl_->st.codePage; }
void Node::textNotHeld(const std::string& control, std::u32string unheld) {
    impl_->view.textNotHeld(control, std::move(unheld));
}
MainForm& Node::frmMain() { return impl_->form; }
ConnectForm& Node::frmConnect() { return impl_->connectForm; }
WelcomeForm& Node::frmWelcome() { return impl_->welcomeForm; }
DefaultPortForm& Node::frmDefaultPort() { return impl_->portForm; }

// Brings the node up after construction. The folders come before the preferences that may move
// them, the preferences before the listener, whose port they may set, and the key before
// discovery, which announces the ID made from it.
void Node::Form_Load() {
    auto& m = *impl_;
    auto& st = m.st;
    st.appFolder = m.options.appFolder;
    if (st.appFolder.empty() || st.appFolder.back() != '/') st.appFolder += '/';
    m.voiceClip.Form_Load();
    // The folders start where the platform says (where the process does, by default); the
    // preferences may move them.
    const std::string start = m.options.currentFolder.empty() ? m.ctx.services.files.currentFolder()
                                                              : m.options.currentFolder;
    m.listing.setDownloadFolder(m.options.downloadFolder.empty() ? start
                                                                 : m.options.downloadFolder);
    // The result is kept because a first start that could not get its folder turns sharing off and
    // later tells the user so, once the preferences have settled the folders to name.
    const bool shareSet = m.listing.setShareFolder(start);
    // A first start shares only the folder made for it; without one, nothing (and the
    // preferences written by this start say so).
    if (m.options.firstStart && !shareSet) m.form.optShare = 1;
    st.Winsock1.clear();
    st.Winsock1.push_back(m.ctx.services.network.createSocket());
    m.form.txtLocalIP = st.Winsock1[0]->localIP();
    // The saved settings are in force before the node listens.
    m.preferences.loadPreferences();
    if (m.options.firstStart) m.sayFirstStart(shareSet);
    if (!m.options.startNote.empty()) m.view.appendTranscriptLine(m.options.startNote);
    m.favorites.loadFavorites();
    m.recentAddresses.load(st.appFolder);
    m.newsSetting.load();
    // 0 means that no port has been chosen so far, the saved preferences included.
    if (st.connectionPort == 0) st.connectionPort = defaultPort;
    m.preferences.startedUp();
    // A port that cannot be opened is no reason to stop: the user is told in the transcript and in
    // a box, and the start goes on, since outgoing connections do not need the listener.
    if (!m.connections.openListener()) {
        const std::string text = "Quinbarrow cannot listen on port " +
                                 std::to_string(st.connectionPort) +
                                 ": another program may be using it. Other nodes cannot connect "
                                 "to this one, but you can still connect to them. To take "
                                 "another port, choose File > Port, Set it and save the "
                                 "preferences: Quinbarrow listens there from its next start.";
        m.view.appendTranscriptLine(text);
        m.view.messageBox(text);
    }
    m.form.cmdSendEnabled = false;
    m.connections.showConnectionCount();
    m.view.setPanel(4, "Log: Off");
    m.form.cmdSaveLogEnabled = false;
    m.loadIdentity();
    m.startNearby();  // nodes nearby
}

// Discovery is stopped first because it can open connections through its callback, and one opened
// after closeAll would be left out of the closing. onExit comes last and may be unset.
void Node::mnuExit_Click() {
    impl_->nearby.stop();  // nodes nearby
    impl_->connections.closeAll();
    if (onExit) onExit();
}

void Node::Form_Unload() {
    impl_->voiceClip.Form_Unload();
    impl_->transfers.dropHeldParts();
}

bool Node::mayEnd(std::function<void()> end) { return impl_->preferences.mayEnd(std::move(end)); }

void Node::cmdConnect_Click(std::string connectionIP) {
    impl_->connections.cmdConnect_Click(connectionIP);
}
void Node::cmdDrop_Click() { impl_->connections.cmdDrop_Click(); }
void Node::JoinNode_Click() { impl_->peers.JoinNode_Click(); }
void Node::cmdSend_Click() { impl_->chat.cmdSend_Click(); }
bool Node::txtSend_KeyPress(int keyAscii) { return impl_->chat.txtSend_KeyPress(keyAscii); }

// Dials first and notes the address after, so a failed write of the list costs only a status line,
// not the connection. The address is a copy, so later changes to the box do not touch it.
void Node::cmdConnectTo_Click() {
    auto& c = impl_->connectForm;
    const std::string address = c.txtConnection.get();
    impl_->connections.cmdConnect_Click(address);
    if (!impl_->recentAddresses.note(address))
        impl_->view.statusMessage(
            "The recent addresses could not be saved: " + impl_->recentAddresses.path() +
            " could not be written. They hold until the program ends.");
    c.visible = false;
}

// 13 is the Enter key: it acts as the button does, and true tells the caller that the key was
// used.
bool Node::txtConnection_KeyPress(int keyAscii) {
    if (keyAscii != 13) return false;
    cmdConnectTo_Click();
    return true;
}

void Node::cmdClose_Click() { impl_->connectForm.visible = false; }

void Node::cmdSearch_Click() { impl_->search.cmdSearch_Click(); }
bool Node::txtSearch_KeyPress(int keyAscii) { return impl_->search.txtSearch_KeyPress(keyAscii); }
void Node::lstSearch_Click(int index) { impl_->search.lstSearch_Click(index); }

// Goes through the text box, so an address picked from the list is dialled and remembered just
// like a typed one.
void Node::frmConnect_Command1_Click() {
    auto& c = impl_->connectForm;
    c.txtConnection = c.lstSearchIP.selectedText();
    cmdConnectTo_Click();
}

void Node::lstSearch_DblClick(int row) { impl_->resultFetch.fetch(row); }
void Node::cmdDownloadResult_Click() {
    impl_->resultFetch.fetch(impl_->connectForm.lstSearch.selected());
}

void Node::Command1_Click() { impl_->listing.Command1_Click(); }
void Node::cmdRequestFile_Click() { impl_->transfers.cmdRequestFile_Click(); }
void Node::lstFiles_DblClick(int row) { impl_->transfers.lstFiles_DblClick(row); }
void Node::cmdUpload_Click() { impl_->transfers.cmdUpload_Click(); }
bool Node::setDownloadFolder(const std::string& path) {
    return impl_->listing.setDownloadFolder(path);
}
bool Node::setShareFolder(const std::string& path) { return impl_->listing.setShareFolder(path); }
sharing::Transfers& Node::transfers() { return impl_->transfers; }
sharing::TransferRecords& Node::transferRecords() { return impl_->transferRecords; }
void Node::cmdCancelTransfer_Click(int record) { impl_->transfers.cancel(record); }
void Node::cmdClearTransfers_Click() { impl_->transferRecords.clearEnded(); }
const Transport& Node::transport() const { return impl_->transport; }
const Connections& Node::connections() const { return impl_->connections; }

void Node::cmdSendSound_Click() { impl_->voiceClip.cmdSendSound_Click(); }
platform::Recorder& Node::MMControl1() { return impl_->ctx.services.recorder; }

void Node::cmdLoadPreferences_Click() { impl_->preferences.cmdLoadPreferences_Click(); }
void Node::cmdSave_Click() { impl_->preferences.cmdSave_Click(); }
void Node::mnuPort_Click() { impl_->port.mnuPort_Click(); }
void Node::frmDefaultPort_cmdOK_Click() { impl_->port.cmdOK_Click(); }
void Node::frmDefaultPort_cmdCancel_Click() { impl_->port.cmdCancel_Click(); }
void Node::frmDefaultPort_Command1_Click() { impl_->port.Command1_Click(); }

void Node::cmdAddFavorites_Click() { impl_->favorites.cmdAddFavorites_Click(); }
void Node::CmdRemove_Click() { impl_->favorites.CmdRemove_Click(); }
void Node::lstConnections_Click(int index) { impl_->favorites.lstConnections_Click(index); }

void Node::Command6_Click() { impl_->log.Command6_Click(); }
void Node::Command5_Click() { impl_->log.Command5_Click(); }
void Node::cmdSaveLog_Click() { impl_->log.cmdSaveLog_Click(); }

// Nodes nearby.
discovery::NearbyForm& Node::frmNearby() { return impl_->nearbyForm; }
void Node::lstNearby_DblClick(int row) { impl_->nearby.lstNearby_DblClick(row); }
const discovery::Discovery& Node::discovery() const { return impl_->nearby; }

// The order of the cases counts: a node with a key but no TLS would also pass the third test, and
// would then show its ID without a word about the unencrypted lane. An empty node ID means that
// the key failed, so the reason is shown instead.
std::string Node::aboutIdentity() const {
    const auto& id = impl_->identity;
    if (id && !id->nodeId().empty() && impl_->noTls)
        return "Node ID: " + id->nodeId() + ". " + identity::LaneWatch::noTlsLine();
    if (id && !id->nodeId().empty() && !impl_->options.laneTls)
        return "Node ID: " + id->nodeId() + ". The lane is offered unencrypted (--clear-lane).";
    if (id && !id->nodeId().empty()) return "Node ID: " + id->nodeId();
    if (id) return id->keyProblem();
    return "This node has no key: the lane with other Quinbarrow nodes stays unencrypted.";
}

// Finds the slot whose name and address, joined, are the tree's key; 0 when none matches or the
// stored slot is not a number. loadSlotRecord puts each record into the shared cur fields of st,
// so a call leaves them changed. Records without a name are skipped, or an address alone could
// match.
int Node::peerSlotOf(const std::string& treeKey) {
    auto& st = impl_->st;
    for (int k = 0; k < st.slotCount; ++k) {
        st.loadSlotRecord(k);
        if (!st.curName.empty() && st.curName + st.curIP == treeKey)
            return parseStrict16(st.curSlot).value_or(0);
    }
    return 0;
}
identity::PeerSecurity Node::peerSecurity(int slot) const {
    return impl_->laneWatch ? impl_->laneWatch->security(slot) : identity::PeerSecurity{};
}
bool Node::markPeerChecked(int slot) {
    return impl_->laneWatch && impl_->laneWatch->markChecked(slot);
}
bool Node::forgetPeerKey(const std::string& nodeId) {
    return impl_->laneWatch && impl_->laneWatch->forget(nodeId);
}
std::vector<Node::KnownKey> Node::knownKeys() const {
    std::vector<KnownKey> keys;
    if (!impl_->identity) return keys;
    // The map is ordered by node ID, and so is this copy, which later changes to the pins do not
    // alter.
    for (const auto& [id, pin] : impl_->identity->pins().pins())
        keys.push_back({id, pin.checked, pin.reachedAt});
    return keys;
}

void Node::frmWelcome_Load() { impl_->chat.frmWelcome_Load(); }
void Node::frmWelcome_Done() { impl_->chat.frmWelcome_Done(); }
void Node::frmWelcome_Cancel() { impl_->chat.frmWelcome_Cancel(); }

}  // namespace qb::node
