/*
 * Plays raw peers and a user against one node on virtual time and aborts when the node's state
 * breaks a rule. The constructor starts the node and notes what it wrote by itself; connectPeer,
 * and peerOnLane for framed traffic, come next, then any number of play steps, then finish. Each
 * play feeds bytes, lets time pass or acts as the user, and then calls check. The connection
 * counter and the two start-up counts are kept across calls because check measures slots and file
 * writes against them.
 */
#include "fuzz/fuzzworld.h"

#include "core/bounds.h"
#include "core/connections.h"
#include "core/lane.h"
#include "core/transport.h"
#include "sharing/filenames.h"
#include "sharing/transfers.h"

namespace qb::fuzz {

namespace {

// 7 is odd, so i * 7 & 0xFF takes all 256 values before it repeats: index 37 gives 259, kept as 3.
std::string everyByte(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 & 0xFF);
    return s;
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size test comes first: with a tail longer than the text the subtraction would wrap
    // around.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Where a node may write: a plain name in its download folder, or its own voice clip.
bool mayWrite(const std::string& path) {
    const std::string clip =
        std::string(FuzzHost::appFolder) + "/" + std::string(sharing::clipFileName);
    // The clip lies in the application folder, so it must be accepted before the download folder
    // test below.
    if (path == clip) return true;
    const std::string folder = FuzzHost::downloadFolder;
    // The length test keeps the index in range and demands at least one character of name:
    // "/qb/down/" fails, "/qb/down/a" passes. The slash test turns away a sibling such as
    // "/qb/downx/a", which shares the prefix.
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '/')
        return false;
    // Never under a name of the program's own files, in whatever folder.
    const auto name = std::string_view(path).substr(folder.size() + 1);
    return sharing::isPlainFileName(name) && !sharing::isOwnFileName(name, "");
}

}  // namespace

FuzzWorld::FuzzWorld()
    : ann(network, timers, clock, scheduler, nodeIP, "Ann",
          {{"a.txt", "first line,\r\nsecond\n"}, {"b.bin", everyByte(5000)}, {"Report.doc", ""}}),
      peerNet_(network.host(peerIP)),
      probeNet_(network.host(probeIP)),
      scannerNet_(network.host(scannerIP)) {
    // Start-up work gets 10 ms before the counts are taken; a start-up write made later would be
    // judged by mayWrite as if a peer had caused it.
    run(10);
    startupWrites_ = ann.files.writesAsked().size();
    startupSaves_ = ann.files.writesCommitted().size();
}

void FuzzWorld::connectPeer() {
    // One socket object serves for the whole run; a reconnect closes it and connects it again.
    if (!peer_) peer_ = peerNet_->createSocket();
    peer_->connect(nodeIP, core::defaultPort);
    // Counted before the outcome is known, so the total stays an upper bound on the slots the node
    // may have used.
    ++connections_;
    // Waits in steps of 1 ms, ten at most, and goes on in whatever state the socket then has.
    for (int i = 0; i < 10 && peer_->state() != platform::kStateConnected; ++i) run(1);
}

void FuzzWorld::peerOnLane() {
    run(core::connectionCheckMs + 100);
    if (!peer_) return;
    peer_->sendData("myInfo,Eve,10.0.0.2,yes,0,null");
    run(100);
    // Its offer, read once Ann has made hers; then its second: every byte after it is framed.
    peer_->sendData(core::laneOfferWelcome);
    run(100);
    peer_->sendData(core::laneOfferWelcome);
    run(100);
    // Asks about slot 1, so this belongs right after the first connectPeer of a fresh world.
    expect(ann.node->transport().laneIn(1), "the peer's bytes are read as frames");
}

void FuzzWorld::play(const Step& step) {
    switch (step.kind) {
        case Step::Kind::Read:
            if (peer_) peer_->sendData(step.bytes);
            break;
        case Step::Kind::Quiet:
            run(step.ms);
            break;
        case Step::Kind::Action:
            act(step.action, step.arg);
            break;
    }
    // Runs after every kind of step, even a Read with no peer to send it.
    check();
}

void FuzzWorld::act(int action, int arg) {
    auto& node = *ann.node;
    auto& form = ann.form();
    // Any arg maps onto an existing entry: with 3 entries, 7 picks entry 1. An empty list selects
    // -1, which also avoids a modulo by zero.
    auto pick = [arg](core::ListBox& list) { list.select(list.count() ? arg % list.count() : -1); };
    switch (action) {
        case Reconnect:
            if (peer_) peer_->close();
            connectPeer();
            break;
        case RequestFile:
            ann.selectPeer(peerIP);
            pick(form.lstFiles);
            node.cmdRequestFile_Click();
            break;
        case UploadFile:
            ann.selectPeer(peerIP);
            pick(form.File3);
            node.cmdUpload_Click();
            break;
        case Chat:
            form.txtSend = "chat line " + std::to_string(arg);
            node.cmdSend_Click();
            break;
        case DropPeer:
            ann.selectPeer(peerIP);
            node.cmdDrop_Click();
            break;
        case SearchFiles:
            node.frmConnect().txtSearch = "txt";
            node.cmdSearch_Click();
            break;
        case ListPeer:
            ann.selectPeer(peerIP);
            node.Command1_Click();
            break;
        case Settings:
            // Bit 0 is the share option and bit 1 the upload box: arg 2 sets them to 0 and 1.
            form.optShare = arg & 1;
            form.ChkUpload = (arg >> 1) & 1;
            break;
        case SendClip:
            ann.selectPeer(peerIP);
            node.cmdSendSound_Click();
            break;
        case Scan: {
            auto scanner = scannerNet_->createSocket();
            scanner->connect(nodeIP, core::defaultPort);
            ++connections_;
            // The added 1 gives the connection some virtual time even when arg is 0.
            run(1 + arg);
            scanner->close();
            break;
        }
        default:
            break;
    }
}

void FuzzWorld::run(std::int64_t ms) {
    const std::int64_t end = clock.nowMs() + ms;
    std::size_t budget = eventsPerRunMax;
    // The next event is looked up again after each step because handling one may schedule others.
    // Started at 100 for 10 ms, this handles events at 104 and 110 but leaves one at 111.
    for (auto next = scheduler.nextEventMs(); next && *next <= end;
         next = scheduler.nextEventMs()) {
        // Events that keep scheduling more at the same millisecond would never reach the deadline,
        // so the count ends the loop instead. Each call has a fresh budget.
        expect(budget-- > 0, "the node comes to rest (no storm of events)");
        scheduler.step();
    }
    // Covers the gap after the last event: if that was at 104 and the end is 110, the clock moves
    // on by 6.
    clock.advance(end - clock.nowMs());
}

void FuzzWorld::check() const {
    const auto& st = ann.st();
    const auto slots = static_cast<std::size_t>(st.slotCount);
    // The range and size checks come before the loops, which index these tables by slot and rely
    // on them.
    expect(st.slotCount >= 0 && st.slotCount <= core::slotCountMax, "slotCount in range");
    expect(st.slotCount <= connections_, "slots are reused: no more than connections made");
    expect(st.Winsock1.size() == slots + 1, "one socket per slot and the listener");
    // Slot s has its four fields from index 4 * (s - 1), so 3 slots make 12 entries.
    expect(st.lstNodes.size() == 4 * slots, "lstNodes.size() == 4 * slotCount");
    expect(st.lstNodes_nodes.size() == slots + 1, "one sub-node list per slot and slot 0");
    expect(st.lstNodes_nodes[0].empty(), "sub-node list 0 stays empty");
    for (const auto& list : st.lstNodes_nodes) expect(list.size() % 3 == 0, "sub-nodes in triples");
    expect(st.openCount >= 0 &&
               st.openCount <= st.slotCount + ann.node->connections().countedWithoutSlot(),
           "openCount within 0..slotCount and the closed connections still awaiting their check");

    const auto& transport = ann.node->transport();
    for (int s = 0; s <= st.slotCount; ++s) {
        expect(transport.bufferedBytes(s) <= core::assemblyBytesMax,
               "Assembler::bufferedBytes <= assemblyBytesMax");
        expect(transport.queuedBytes(s) <= core::sendQueueBytesMax,
               "Sender::queuedBytes <= sendQueueBytesMax");
    }

    const auto& transfers = ann.node->transfers();
    expect(st.fileSlots[0] == 0 && st.fileSlots[1] == 0, "no file numbers below 2");
    for (int f = core::fileNumberMin; f <= core::fileNumberMax; ++f) {
        const int peer = st.fileSlots[static_cast<std::size_t>(f)];
        // 0 marks an unused file number; any other value is the number the peer uses for the same
        // transfer.
        if (peer == 0) continue;
        expect(peer >= core::fileNumberMin && peer <= core::fileNumberMax,
               "a peer's file number is one of 2..202");
        expect(transfers.isOpenForSending(f) || transfers.isOpenForReceiving(f),
               "a used file number has its file open");
    }
    expect(transfers.pendingTransfers().size() <= sharing::pendingPerSlotMax * slots,
           "pending transfers bounded per slot");
    for (const auto& p : transfers.pendingTransfers())
        expect(p.slot >= 1 && p.slot <= st.slotCount, "a pending transfer names a slot");
    const auto& asks = transfers.peerAsks();
    expect(asks.bytes() <= sharing::askedBytesBudget, "claims and waiting requests within budget");
    for (int s = 1; s <= st.slotCount; ++s) {
        expect(asks.claims(s) <= sharing::pendingPerSlotMax, "claims bounded per slot");
        expect(asks.waiting(s) <= sharing::pendingPerSlotMax, "waiting requests bounded per slot");
        // The outer 2 stands for the two kinds, claims and waiting requests; each entry may take
        // two names of full length plus its fixed cost.
        expect(asks.bytesOf(s) <= 2 * sharing::pendingPerSlotMax *
                                      (2 * core::fileNameBytesMax + sharing::askEntryBytes),
               "a slot's claims and waiting requests hold names no longer than file names");
        if (st.slotState(s) == platform::kStateClosed)
            expect(asks.bytesOf(s) == 0, "a closed slot holds no claim or waiting request");
    }

    for (const auto& e : ann.node->frmMain().tvwConnects.entries()) {
        if (!e.parentKey.empty()) continue;
        bool owned = false;
        for (std::size_t k = 0; k < slots && !owned; ++k) {
            // A top-level key is the first two fields of a slot's row joined together. k counts
            // from 0 and slots from 1, so k = 2 reads fields 8 and 9 for slot 3. The row of a
            // closed slot does not count as an owner.
            owned = st.slotState(static_cast<int>(k) + 1) != platform::kStateClosed &&
                    st.lstNodes[4 * k] + st.lstNodes[4 * k + 1] == e.key;
        }
        expect(owned, "every top-level tree entry is a connected peer of the node table");
    }

    const auto& asked = ann.files.writesAsked();
    // Paths asked for are judged as well as those saved, so an attempt that was never committed
    // still counts as a breach.
    for (std::size_t i = startupWrites_; i < asked.size(); ++i)
        expect(mayWrite(asked[i]),
               "files are written only into the download folder, under no name of the program's");
    const auto& saved = ann.files.writesCommitted();
    for (std::size_t i = startupSaves_; i < saved.size(); ++i)
        expect(mayWrite(saved[i]),
               "files are saved only into the download folder, under no name of the program's");
}

void FuzzWorld::finish() {
    if (peer_) peer_->close();
    // Long enough for the setup wait and two connection checks to run out, which atRest depends
    // on.
    run(sharing::setupWaitMs + 2 * core::connectionCheckMs);
    check();
    const auto& st = ann.st();
    // Used twice, before and after the probe; st is a reference, so the second call sees the
    // node's current state.
    auto atRest = [&] {
        expect(st.openCount == 0, "openCount back to 0 once every peer has gone");
        for (int s = 1; s <= st.slotCount; ++s)
            expect(st.slotState(s) == platform::kStateClosed, "every slot closed");
        expect(ann.node->transfers().openFileCount() == 0, "no transfer file left open");
        expect(ann.node->transfers().pendingTransfers().empty(), "nothing awaited any more");
        expect(ann.node->transfers().peerAsks().bytes() == 0, "no claim or request waits");
        expect(ann.node->frmMain().tvwConnects.entries().empty(), "the tree is empty");
    };
    atRest();

    // A well-behaved peer is still answered.
    auto probe = probeNet_->createSocket();
    std::string heard;
    // Set before connecting so that the node's first bytes are caught; heard gathers them however
    // they are split.
    probe->onDataArrival = [&heard](std::string_view b) { heard.append(b); };
    probe->connect(nodeIP, core::defaultPort);
    ++connections_;
    run(core::connectionCheckMs + 100);
    // A match at position 0 means nothing may come before the greeting.
    expect(heard.rfind("myInfo,Ann,10.0.0.1,", 0) == 0, "a new peer gets myInfo");
    probe->sendData("myInfo,Probe,10.0.0.3,yes,0,null");
    run(100);
    // The node offers its lane in the welcome; a plain peer never reads that field.
    expect(heard.find(core::laneOfferWelcome) != std::string::npos, "a new peer is welcomed");
    probe->sendData("print,still here");
    run(core::settleMs + 100);
    expect(endsWith(ann.node->frmMain().txtOutput.text(), "\r\nProbe: still here"),
           "a new peer's chat line is shown");
    expect(st.openCount == 1, "the new peer is counted");
    probe->close();
    // This time the node has just 100 ms to clear away the closed connection before atRest is
    // asked again.
    run(100);
    check();
    atRest();
}

}  // namespace qb::fuzz
