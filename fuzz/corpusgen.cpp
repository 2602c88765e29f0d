// Writes the seed corpus from real exchanges: Ann, set up as in the fuzz runs, and Bob, a whole
// node at the peer's address, connect, introduce themselves and then chat, list, transfer and
// search. What Ann reads from Bob, at the times she reads it and with what her user did in
// between, becomes an input of the node target; the reads on both sides, inputs of the
// assembler target. The record files Ann writes become inputs of the records target.
// Usage: qb_fuzz_corpus <corpus folder>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/filenames.h"
#include "fuzz/fuzzworld.h"
#include "fuzz/script.h"
#include "records/favorites.h"
#include "records/preferences.h"
#include "records/recordfile.h"

namespace qb::fuzz {
namespace {

namespace fs = std::filesystem;

std::string photo() {
    std::string s(6000, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    return s;
}

// Reads of one host as the assembler target takes them.
class ReadLog {
public:
    explicit ReadLog(const sim::SimClock& clock) : clock_(clock) {}
    void add(std::string_view bytes) { reads_.push_back({clock_.nowMs(), std::string(bytes)}); }
    std::string assemblerInput() const {
        // Start at 10^6; file numbers 2 and 3 open both ways, as in the exchanges.
        std::string in = {'\1', '\4', '\0', '\1', '\0', '\0', '\1', '\1', '\1', '\0'};
        std::int64_t now = reads_.empty() ? 0 : reads_.front().atMs;
        for (const auto& r : reads_) {
            if (r.atMs > now) now += Script::quiet(in, r.atMs - now);
            Script::read(in, r.bytes);
        }
        return in;
    }

private:
    struct Read {
        std::int64_t atMs;
        std::string bytes;
    };
    const sim::SimClock& clock_;
    std::vector<Read> reads_;
};

class Exchange {
public:
    Exchange()
        : bob(w.network, w.timers, w.clock, w.scheduler, FuzzWorld::peerIP, "Bob",
              {{"notes.txt", "to do, soon:\r\n\tcall Ann\n"}, {"photo.jpg", photo()}}),
          annReads(w.clock),
          bobReads(w.clock) {
        w.ann.net.watchReads([this](const std::string&, std::string_view b) { annRead(b); });
        bob.net.watchReads([this](const std::string&, std::string_view b) { bobReads.add(b); });
        bob.node->cmdConnect_Click(FuzzWorld::nodeIP);
        // Ann accepts one latency later; the fuzz runs start their script there too.
        w.run(1);
        scriptMs_ = w.clock.nowMs();
    }
    // Bob's introduction and welcome are over.
    void introduced() { w.run(2000); }
    void act(int action, int arg = 0) {
        catchUp(w.clock.nowMs());
        Script::action(script, action, arg);
        w.act(action, arg);
    }
    int indexOf(const core::ListBox& list, const std::string& name) const {
        const auto& items = list.items();
        return static_cast<int>(std::find(items.begin(), items.end(), name) - items.begin());
    }

    FuzzWorld w;
    FuzzHost bob;
    ReadLog annReads, bobReads;
    std::string script;

private:
    // In the fuzz run the peer's bytes take one latency to arrive.
    void annRead(std::string_view bytes) {
        annReads.add(bytes);
        catchUp(w.clock.nowMs() - 1);
        Script::read(script, bytes);
    }
    void catchUp(std::int64_t ms) {
        if (ms > scriptMs_) scriptMs_ += Script::quiet(script, ms - scriptMs_);
    }
    std::int64_t scriptMs_ = 0;
};

void bobSays(Exchange& x, const std::string& line) {
    x.bob.form().txtSend = line;
    x.bob.node->cmdSend_Click();
}

const std::vector<std::pair<std::string, std::function<void(Exchange&)>>> exchanges = {
    {"handshake", [](Exchange& x) { x.introduced(); }},
    {"chat",
     [](Exchange& x) {
         x.introduced();
         bobSays(x, "hello, Ann; commas, and all");
         x.w.run(500);
         x.act(FuzzWorld::Chat, 1);
         x.w.run(500);
         bobSays(x, "bye");
         x.w.run(500);
     }},
    {"listing",
     [](Exchange& x) {
         x.introduced();
         x.bob.selectPeer(FuzzWorld::nodeIP);
         x.bob.node->Command1_Click();
         x.w.run(500);
         x.act(FuzzWorld::ListPeer);
         x.w.run(500);
     }},
    {"download",
     [](Exchange& x) {
         x.introduced();
         x.act(FuzzWorld::ListPeer);
         x.w.run(500);
         x.act(FuzzWorld::RequestFile, x.indexOf(x.w.ann.form().lstFiles, "photo.jpg"));
         x.w.run(3000);
     }},
    {"upload-in",
     [](Exchange& x) {
         x.introduced();
         x.bob.form().ChkUpload = 1;
         x.bob.selectPeer(FuzzWorld::nodeIP);
         x.bob.form().File3.select(x.indexOf(x.bob.form().File3, "notes.txt"));
         x.bob.node->cmdUpload_Click();
         x.w.run(3000);
     }},
    {"upload-out",
     [](Exchange& x) {
         x.introduced();
         x.bob.form().ChkUpload = 1;
         x.act(FuzzWorld::UploadFile, x.indexOf(x.w.ann.form().File3, "a.txt"));
         x.w.run(3000);
     }},
    {"serve",
     [](Exchange& x) {
         x.introduced();
         x.bob.selectPeer(FuzzWorld::nodeIP);
         x.bob.node->Command1_Click();
         x.w.run(500);
         auto& list = x.bob.form().lstFiles;
         list.select(x.indexOf(list, "b.bin"));
         x.bob.node->cmdRequestFile_Click();
         x.w.run(3000);
     }},
    {"search",
     [](Exchange& x) {
         x.introduced();
         x.bob.node->frmConnect().txtSearch = "txt";
         x.bob.node->cmdSearch_Click();
         x.w.run(500);
         x.act(FuzzWorld::SearchFiles);
         x.w.run(500);
     }},
    {"clip",
     [](Exchange& x) {
         x.introduced();
         x.bob.selectPeer(FuzzWorld::nodeIP);
         x.bob.node->cmdSendSound_Click();
         x.w.run(2000);
     }},
    {"goodbye",
     [](Exchange& x) {
         x.introduced();
         bobSays(x, "I am off");
         x.w.run(300);
         x.bob.node->mnuExit_Click();
         x.w.run(1000);
     }},
};

// The record files as a node writes them, and values of every kind.
std::map<std::string, std::string> recordSeeds() {
    FuzzWorld w;
    const std::string prefs =
        w.ann.files.files().at(std::string(FuzzHost::appFolder) + "/" + core::preferencesFileName);
    const std::string favourites = records::textRecord("Bob") + records::textRecord("10.0.0.2") +
                                   records::textRecord("Cy, \"the\" one") +
                                   records::textRecord("10.0.0.3");
    const std::string values = std::string("\0Ann, \"the\" one\r\nand a second line\xff") +
                               "\x01\x87\xd1\xff\x01\x00\x00\xff\x02\xff\x0a\xff\x00";
    return {
        {"preferences-read", std::string("\0\6", 2) + prefs},
        {"favorites-read", std::string("\0\xff", 2) + favourites},
        {"values", "\1" + values},
        {"startup", "\2" + prefs + "\xff" + favourites},
    };
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace
}  // namespace qb::fuzz

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    for (const auto& [name, run] : qb::fuzz::exchanges) {
        qb::fuzz::Exchange x;
        run(x);
        qb::fuzz::write(corpus / "node" / name, x.script);
        qb::fuzz::write(corpus / "assembler" / (name + "-ann"), x.annReads.assemblerInput());
        qb::fuzz::write(corpus / "assembler" / (name + "-bob"), x.bobReads.assemblerInput());
        std::printf("%-10s node %5zu bytes\n", name.c_str(), x.script.size());
    }
    for (const auto& [name, bytes] : qb::fuzz::recordSeeds())
        qb::fuzz::write(corpus / "records" / name, bytes);
    return 0;
}
