// What the user waits for in the windows: a peer's listing, the answer to a search, a peer's
// contacts coming and going and a long chat line, each sent over a loopback socket by a peer
// played by hand to a whole node whose windows are on screen (the offscreen platform), timed
// until the event loop has nothing left to do, i.e. until the windows show it.
//
// The node's own end of a message is a quiet time on the wire, so the wall time of each case
// holds that wait; the CPU time is what the node spent, the figure that counts here.

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchnode.h"
#include "core/bounds.h"
#include "sharinghost.h"
#include "ui/connectwindow.h"
#include "ui/mainwindow.h"

namespace qb::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* nodeIP = "127.0.0.46";
constexpr const char* peerIP = "127.0.0.47";
constexpr int port = 24646;
constexpr int patienceMs = 600'000;  // the lists before their change took minutes
// The welcome and contact list after the introduction end only by a quiet time.
constexpr int introductionMs = 500;

// Runs the event loop until done() holds when the loop has nothing else to do, or timeoutMs
// pass. Nothing is polled: done() is asked each time the loop is about to wait.
bool runUntilIdleAnd(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &loop, [&] {
                         if (done()) loop.quit();
                     });
    timeout.start(timeoutMs);
    loop.exec();
    return done();
}

// The node with its windows, the Download page and the Search window on screen, and the peer
// it has been introduced to.
class WindowsHost {
public:
    WindowsHost() : peerNet_(QHostAddress(QString::fromUtf8(peerIP))) {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("qb-bench-windows-" + std::to_string(rd()));
        node_ = std::make_unique<BenchNode>(nodeIP, "Bob", root_, port);
        window_ = std::make_unique<ui::MainWindow>(*node_->node);
        window_->resize(800, 600);
        window_->show();
        node_->node->frmConnect().visible = true;
        peer_ = peerNet_.createSocket();
        peer_->onDataArrival = [](std::string_view) {};
        peer_->connect(nodeIP, port);
        const std::string key = std::string("Eve") + peerIP;
        runUntilIdleAnd([&] { return peer_->state() == platform::kStateConnected; }, 5000);
        peer_->sendData(std::string("myInfo,Eve,") + peerIP + ",yes,0,null");
        ready_ =
            runUntilIdleAnd([&] { return node_->node->frmMain().tvwConnects.contains(key); }, 5000);
        node_->node->frmMain().tvwConnects.select(key);
        settle(introductionMs);
    }
    ~WindowsHost() {
        peer_.reset();
        window_.reset();
        node_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    WindowsHost(const WindowsHost&) = delete;
    WindowsHost& operator=(const WindowsHost&) = delete;

    bool ready() const { return ready_; }
    // The page of the main window on screen: 0 "Connections/Chat", 1 "Download".
    void showPage(int page) {
        node_->node->frmMain().SSTab1 = page;
        settle(0);
    }
    core::Node& node() { return *node_->node; }
    ui::MainWindow& window() { return *window_; }

    // The peer sends the message; the event loop runs until done() holds and it is idle.
    bool exchange(const std::string& message, const std::function<bool()>& done) {
        peer_->sendData(message);
        return runUntilIdleAnd(done, patienceMs);
    }
    // Whatever a change left for the event loop is done before the next measurement, and
    // with ms, what falls due within that time.
    void settle(int ms = 0) {
        bool over = false;
        QTimer::singleShot(ms, [&] { over = true; });
        runUntilIdleAnd([&] { return over; }, ms + 1000);
    }

private:
    fs::path root_;
    platform::qt::QtNetwork peerNet_;
    std::unique_ptr<BenchNode> node_;
    std::unique_ptr<ui::MainWindow> window_;
    std::unique_ptr<platform::Socket> peer_;
    bool ready_ = false;
};

// One host for the whole run, gone before the application object.
std::unique_ptr<WindowsHost> theHost;

WindowsHost& host() {
    if (!theHost) theHost = std::make_unique<WindowsHost>();
    return *theHost;
}

void counts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(10000)->Unit(benchmark::kMillisecond);
}

int rowsOf(const char* name, QWidget& top) {
    auto* list = top.findChild<QListWidget*>(QString::fromUtf8(name));
    return list ? list->count() : -1;
}

// The list holds what came before, its row picked: a listing selects its first row and a
// search answer its last, and the next one adds to them.
void pickedEarlierRow(core::ListBox& list) {
    list.clear();
    list.add("earlier.txt\tEve\t10.0.0.9");
    list.select(0);
}

// A listing of N names arrives ("showFiles,") and shows in lstFiles.
void BM_WindowsShowFiles(benchmark::State& state) {
    WindowsHost& h = host();
    const auto count = static_cast<int>(state.range(0));
    std::string listing = "showFiles," + std::to_string(count);
    for (const auto& n : fileNames(static_cast<std::size_t>(count))) listing += "," + n;
    h.showPage(1);
    for (auto _ : state) {
        state.PauseTiming();
        pickedEarlierRow(h.node().frmMain().lstFiles);
        h.settle();
        state.ResumeTiming();
        if (!h.ready() ||
            !h.exchange(listing, [&] { return rowsOf("lstFiles", h.window()) == count + 1; })) {
            state.SkipWithError("the listing did not show");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The answer to this node's search comes back with N matches and shows in lstSearch.
void BM_WindowsShowSearchResults(benchmark::State& state) {
    WindowsHost& h = host();
    const auto count = static_cast<int>(state.range(0));
    std::string results = "Update your Quinbarrow";
    for (const auto& n : fileNames(static_cast<std::size_t>(count))) results += "*" + n;
    const std::string answer = "fileFound," + results + ",Ann,10.0.0.7,Bob," +
                               h.node().frmMain().txtLocalIP.get() + ",null";
    auto& form = h.node().frmConnect();
    for (auto _ : state) {
        state.PauseTiming();
        pickedEarlierRow(form.lstSearch);
        pickedEarlierRow(form.lstSearchIP);
        h.settle();
        state.ResumeTiming();
        if (!h.ready() || !h.exchange(answer, [&] {
                return rowsOf("lstSearch", h.window().connectWindow()) == count + 1;
            })) {
            state.SkipWithError("the results did not show");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A chat line that is one word of N bytes arrives and shows in the transcript.
void BM_WindowsChatWord(benchmark::State& state) {
    WindowsHost& h = host();
    const std::string line = "print," + std::string(static_cast<std::size_t>(state.range(0)), 'w');
    const auto& transcript = h.node().frmMain().txtOutput;
    h.showPage(0);
    for (auto _ : state) {
        const std::size_t before = transcript.text().size();
        if (!h.ready() || !h.exchange(line, [&] { return transcript.text().size() > before; })) {
            state.SkipWithError("the line did not show");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The peer's contacts, shown below it in the connections tree on screen.
int contactsShown(WindowsHost& h) {
    auto* tree = h.window().findChild<QTreeWidget*>(QStringLiteral("tvwConnects"));
    return tree && tree->topLevelItemCount() > 0 ? tree->topLevelItem(0)->childCount() : -1;
}

std::string contactList(int count) {
    std::string list = "listOfContacts," + std::to_string(count);
    for (int i = 0; i < count; ++i)
        list += ",Friend " + std::to_string(i) + ",10." + std::to_string(i / 65536 % 256) + "." +
                std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ",yes";
    return list + ",null";
}

// "listOfContacts," with N contacts arrives, or (cleared) the list of none after it.
void contacts(benchmark::State& state, bool cleared) {
    WindowsHost& h = host();
    const auto sent = static_cast<int>(state.range(0));
    // A node takes at most listedContactsMax of a list; a longer one shows its first ones.
    const int count = std::min(sent, core::listedContactsMax);
    const std::string full = contactList(sent), none = contactList(0);
    h.showPage(0);
    for (auto _ : state) {
        state.PauseTiming();
        const bool before = h.exchange(cleared ? full : none,
                                       [&] { return contactsShown(h) == (cleared ? count : 0); });
        state.ResumeTiming();
        if (!before || !h.exchange(cleared ? none : full,
                                   [&] { return contactsShown(h) == (cleared ? 0 : count); })) {
            state.SkipWithError("the contacts did not show");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WindowsContactsShown(benchmark::State& state) { contacts(state, false); }
void BM_WindowsContactsCleared(benchmark::State& state) { contacts(state, true); }

BENCHMARK(BM_WindowsShowFiles)->Apply(counts);
BENCHMARK(BM_WindowsShowSearchResults)->Apply(counts);
BENCHMARK(BM_WindowsContactsShown)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowsContactsCleared)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowsChatWord)->Arg(200 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qb::bench

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    qb::bench::theHost.reset();
    benchmark::Shutdown();
    return 0;
}
