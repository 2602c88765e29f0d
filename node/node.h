#pragma once
// One running node: its state, its windows as data, and every event it answers, named after
// the control and event that raise it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/forms.h"
#include "core/state.h"
#include "platform/datagram.h"
#include "platform/keystore.h"
#include "platform/platform.h"
#include "platform/servicedirectory.h"

namespace qb::sharing {
class Transfers;
class TransferRecords;
}  // namespace qb::sharing

namespace qb::discovery {
class Discovery;
struct NearbyForm;
}  // namespace qb::discovery

namespace qb::core {
class Transport;
class Connections;
}  // namespace qb::core

namespace qb::identity {
struct PeerSecurity;
}  // namespace qb::identity

namespace qb::node {

class NodeImpl;

class Node {
public:
    struct Options {
        std::string appFolder;  // the program's own folder
        // Where the share folder starts, and the download folder unless downloadFolder is set;
        // the process's current folder when empty. The preferences may move both.
        std::string currentFolder;
        // Where the download folder starts instead, when not empty.
        std::string downloadFolder = {};
        // No preferences yet: the share folder is one made for this node, and the transcript
        // says so and how to choose another.
        bool firstStart = false;
        // A line from the platform about how the program runs, shown at start when not empty.
        std::string startNote = {};
        // Whether this node offers other Quinbarrow nodes the lane in its welcomes.
        bool laneOffer = true;
        // Finding nodes nearby: by announcements over datagrams, and by DNS-SD through the
        // directory. Without either the node looks by the other alone, or not at all.
        platform::DatagramSocket* datagrams = nullptr;
        platform::ServiceDirectory* serviceDirectory = nullptr;
        // How often the node announces itself, when not the usual 30 s (tests).
        int nearbyPeriodMs = 0;
        // Where the node's key is made and read (in appFolder). Without one the node has no
        // key: the lane stays unencrypted and nearby nodes know it by a random ID.
        platform::KeyStore* keyStore = nullptr;
        // Whether the lane is offered inside TLS where the node has a key and TLS; false: the
        // lane is offered unencrypted only (for comparing the two).
        bool laneTls = true;
    };

    // The code page holds for every text on the wire, for the whole run.
    Node(platform::Services services, Options options, core::CodePage codePage = core::CodePage());
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    core::NodeState& state();
    const core::CodePage& codePage() const;
    // What the user typed into a control could not all be held by the code page: these
    // characters stand in its text as "?". Said in the transcript when the text goes out.
    void textNotHeld(const std::string& control, std::u32string unheld);
    core::MainForm& frmMain();
    core::ConnectForm& frmConnect();
    core::WelcomeForm& frmWelcome();
    core::DefaultPortForm& frmDefaultPort();

    // Start-up and the two ways out.
    void Form_Load();
    void mnuExit_Click();  // closes every socket, then runs onExit
    void Form_Unload();
    std::function<void()> onExit;  // set by the ui: unload the windows, end the program
    // The user ends the program (the menu's "&Exit", the main window's close box): true when
    // it may end at once. When the preferences differ from their file, false: the question
    // whether to save them is up, and end runs once the answer lets the program end.
    bool mayEnd(std::function<void()> end);

    // Connections.
    void cmdConnect_Click(std::string connectionIP);
    void cmdDrop_Click();
    void JoinNode_Click();

    // Chat.
    void cmdSend_Click();
    // KeyPress of txtSend; true when the key was Enter and has been handled (not typed).
    bool txtSend_KeyPress(int keyAscii);

    // Connect and Search window.
    void cmdConnectTo_Click();
    bool txtConnection_KeyPress(int keyAscii);
    void cmdClose_Click();
    void cmdSearch_Click();
    bool txtSearch_KeyPress(int keyAscii);
    void lstSearch_Click(int index);
    // "Connect to  file sorce" (named Command1 in that window).
    void frmConnect_Command1_Click();
    // A result downloaded in one step (double-click on it, or "Download Result" for the
    // selected one): its node is connected to when needed and asked for the file.
    void lstSearch_DblClick(int row);
    void cmdDownloadResult_Click();

    // Download and Share/Upload pages.
    void Command1_Click();  // "Show Hosts Files"
    void cmdRequestFile_Click();
    // A double-click on a row of the peer's listing asks for that file.
    void lstFiles_DblClick(int row);
    void cmdUpload_Click();
    // Folder pickers (Dir1, Dir2): false, and nothing changes, when path is no folder.
    bool setDownloadFolder(const std::string& path);
    bool setShareFolder(const std::string& path);

    // The file transfer, for the voice clip and for tests.
    sharing::Transfers& transfers();
    // The transfers list: every transfer of the run until cleared. Cancel ends the record's
    // transfer; Clear takes the ended ones away.
    sharing::TransferRecords& transferRecords();
    void cmdCancelTransfer_Click(int record);
    void cmdClearTransfers_Click();
    // The byte streams of the slots, for tests that look at what they hold.
    const core::Transport& transport() const;
    // The connections' bookkeeping, for tests that look at what churn leaves behind.
    const core::Connections& connections() const;

    // Voice clip: "Send .wav Recording to Selected", and the recorder whose own buttons the
    // window shows.
    void cmdSendSound_Click();
    platform::Recorder& MMControl1();

    // Preferences and the port dialog.
    void cmdLoadPreferences_Click();
    void cmdSave_Click();  // "Save Current Preferences"
    void mnuPort_Click();
    void frmDefaultPort_cmdOK_Click();      // "Set"
    void frmDefaultPort_cmdCancel_Click();  // "Cancel"
    void frmDefaultPort_Command1_Click();   // "Use Default"

    // Favourites.
    void cmdAddFavorites_Click();
    void CmdRemove_Click();
    void lstConnections_Click(int index);

    // Activity log.
    void Command6_Click();  // "Start Logging"
    void Command5_Click();  // "Stop Logging"
    void cmdSaveLog_Click();

    // Nodes nearby: the list and its settings in the Connect and Search window.
    discovery::NearbyForm& frmNearby();
    void lstNearby_DblClick(int row);
    const discovery::Discovery& discovery() const;

    // The About window's line on the node's identity: its ID as people read it aloud, or why
    // the lane stays unencrypted.
    std::string aboutIdentity() const;
    // The lane peer of a slot: whether its lane is encrypted, its node ID and the short code
    // of the connection, and whether its users checked it.
    identity::PeerSecurity peerSecurity(int slot) const;
    // The slot of the peer a top-level entry of the tree names; 0 for none.
    int peerSlotOf(const std::string& treeKey);
    // "Mark as checked": both users read the same short code.
    bool markPeerChecked(int slot);
    // "Forget": the key pinned for the node ID goes, on purpose.
    bool forgetPeerKey(const std::string& nodeId);
    // The keys pinned, for the Known keys window.
    struct KnownKey {
        std::string nodeId;
        bool checked = false;
        std::string reachedAt;  // "host:port" it was last reached at, or ""
    };
    std::vector<KnownKey> knownKeys() const;

    // Welcome editor.
    void frmWelcome_Load();
    void frmWelcome_Done();
    void frmWelcome_Cancel();

private:
    std::unique_ptr<NodeImpl> impl_;
};

}  // namespace qb::node
