// Many client nodes in one process for the soak: each listens on a loopback address of its own,
// connects to one hub, says a chat line at a steady rate, and the first few download one file
// from the hub again and again, each copy checked against the original byte for byte.
//
//   qb_swarm --hub IP --port N --first IP --count K --dir FOLDER --seconds S
//            [--downloaders D --file NAME --source PATH] [--chat-ms MS] [--index-base I]
//            [--connect-ms MS]
//
// Prints "swarm ready ...", a "swarm progress ..." line every ten seconds and "swarm done ..."
// at the end; every message box a client shows is printed as it comes. The load lasts S seconds
// from "swarm ready", or until a line "quit" on standard input.

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runnerhost.h"
#include "stdinlines.h"

namespace {

using qb::e2e::RunnerHost;

void print(const std::string& line) {
    const std::string out = line + "\n";
    if (::write(1, out.data(), out.size()) < 0) return;
}

QByteArray sha256Of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

struct Settings {
    std::string hub, first, dir, file, source;
    int port = 2001, count = 0, seconds = 30, downloaders = 0, chatMs = 1000, indexBase = 1;
    int connectMs = 25;
};

struct Counters {
    long linesSent = 0, linesHeard = 0, downloads = 0, bad = 0, boxes = 0, hubLost = 0;
    long refused = 0, stalled = 0, merged = 0;
    std::string text() const {
        return "lines_sent=" + std::to_string(linesSent) +
               " lines_heard=" + std::to_string(linesHeard) +
               " downloads=" + std::to_string(downloads) + " bad=" + std::to_string(bad) +
               " boxes=" + std::to_string(boxes) + " hub_lost=" + std::to_string(hubLost) +
               " refused=" + std::to_string(refused) + " stalled=" + std::to_string(stalled) +
               " merged=" + std::to_string(merged);
    }
};

QHostAddress nthAddress(const std::string& first, int n) {
    return QHostAddress(QHostAddress(QString::fromStdString(first)).toIPv4Address() +
                        static_cast<quint32>(n));
}

class Swarm {
public:
    Swarm(const Settings& s) : s_(s) {
        if (s_.downloaders > 0) expected_ = sha256Of(QString::fromStdString(s_.source));
        for (int i = 0; i < s_.count; ++i) {
            RunnerHost::Options o;
            o.name = "c" + std::to_string(s_.indexBase + i);
            o.folder = s_.dir + "/" + o.name;
            o.bindAddress = nthAddress(s_.first, i);
            o.port = s_.port;
            const std::size_t index = hosts_.size();
            hosts_.push_back(std::make_unique<RunnerHost>(
                o, [this, index](const std::string& l) { heard(index, l); }));
            lastDoneMs_.push_back(0);
            RunnerHost* h = hosts_.back().get();
            h->onDownloaded = [this, h](const std::string& name, std::uintmax_t) {
                downloaded(*h, name);
            };
        }
        elapsed_.start();
        // One connect every few milliseconds, as many people joining at once would.
        connector_.setInterval(s_.connectMs);
        QObject::connect(&connector_, &QTimer::timeout, [this] { connectNext(); });
        connector_.start();
        watch_.setInterval(100);
        QObject::connect(&watch_, &QTimer::timeout, [this] { checkReady(); });
        watch_.start();
    }

    void finish() {
        if (done_) return;
        done_ = true;
        print("swarm done connected=" + std::to_string(connectedCount()) + " of " +
              std::to_string(s_.count) + " " + c_.text());
        for (auto& t : chat_) t->stop();
        stallWatch_.stop();
        for (auto& h : hosts_) h->exit();
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }

private:
    int connectedCount() const {
        int n = 0;
        for (const auto& h : hosts_) n += h->knows(s_.hub);
        return n;
    }

    void connectNext() {
        if (next_ >= hosts_.size()) {
            connector_.stop();
            return;
        }
        hosts_[next_++]->connectTo(s_.hub);
    }

    void checkReady() {
        // A peer whose introduction from the hub came cut in two never learns the hub's name;
        // once the count has stood still for a while, the rest go ahead without it.
        const int n = connectedCount();
        if (n != lastCount_) {
            lastCount_ = n;
            lastChangeMs_ = elapsed_.elapsed();
        }
        const bool settled = next_ >= hosts_.size() && elapsed_.elapsed() - lastChangeMs_ > 10'000;
        if (n != s_.count && !settled && elapsed_.elapsed() < 120'000) return;
        watch_.stop();
        print("swarm ready connected=" + std::to_string(connectedCount()) + " of " +
              std::to_string(s_.count) + " ms=" + std::to_string(elapsed_.elapsed()));
        start();
    }

    void start() {
        for (auto& h : hosts_) {
            auto t = std::make_unique<QTimer>();
            RunnerHost* host = h.get();
            t->setInterval(s_.chatMs);
            QObject::connect(t.get(), &QTimer::timeout, [this, host] {
                host->say(host->node().frmMain().txtName.get() + " says line " +
                          std::to_string(++c_.linesSent));
            });
            // Spread over the interval, so the lines do not all come in one burst.
            QTimer::singleShot(static_cast<int>(QRandomGenerator::global()->bounded(s_.chatMs)),
                               t.get(), [t = t.get()] { t->start(); });
            chat_.push_back(std::move(t));
        }
        for (int i = 0; i < s_.downloaders && i < s_.count; ++i) request(*hosts_[i]);
        // A download that has moved nothing for long is taken to have stalled, and the user asks
        // again; the stalled one keeps its numbers on both sides until the connection goes.
        stallWatch_.setInterval(1000);
        QObject::connect(&stallWatch_, &QTimer::timeout, [this] {
            for (int i = 0; i < s_.downloaders && i < s_.count; ++i) {
                if (!hosts_[i]->knows(s_.hub)) continue;
                if (elapsed_.elapsed() - lastDoneMs_[i] < stallMs) continue;
                ++c_.stalled;
                request(*hosts_[i]);
            }
        });
        stallWatch_.start();
        progress_.setInterval(10'000);
        QObject::connect(&progress_, &QTimer::timeout, [this] {
            print("swarm progress ms=" + std::to_string(elapsed_.elapsed()) + " " + c_.text());
        });
        progress_.start();
        QTimer::singleShot(s_.seconds * 1000, [this] { finish(); });
    }

    void request(RunnerHost& h) {
        if (done_ || !h.knows(s_.hub)) return;
        for (std::size_t i = 0; i < hosts_.size(); ++i)
            if (hosts_[i].get() == &h) lastDoneMs_[i] = elapsed_.elapsed();
        h.download(s_.hub, s_.file);
    }

    void downloaded(RunnerHost& h, const std::string& name) {
        ++c_.downloads;
        const auto path = QString::fromStdString((h.downloadFolder() / name).string());
        if (name != s_.file || sha256Of(path) != expected_) {
            ++c_.bad;
            print("swarm bad " + h.node().frmMain().txtName.get() + " " + name);
        }
        QTimer::singleShot(0, [this, &h] { request(h); });
    }

    void heard(std::size_t index, const std::string& event) {
        if (event.rfind("line hub: ", 0) == 0) {
            ++c_.linesHeard;
            // Two messages that reached the peer as one show as a line with a verb inside.
            for (const char* verb :
                 {"makeFile,", "moreFile,", "fileDone,", "print,", "listOfContacts,"})
                if (event.find(verb) != std::string::npos) ++c_.merged;
            // The request itself arrived merged with what followed it: ask again.
            if (event.find("File not found or currenty open.") != std::string::npos) {
                ++c_.refused;
                QTimer::singleShot(1000, [this, index] { request(*hosts_[index]); });
            }
        } else if (event == "line hub Disconnected.")
            ++c_.hubLost;
        else if (event.rfind("box ", 0) == 0 || event.rfind("error ", 0) == 0) {
            ++c_.boxes;
            print("swarm " + event);
        }
    }

    Settings s_;
    QByteArray expected_;
    std::vector<std::unique_ptr<RunnerHost>> hosts_;
    std::vector<std::unique_ptr<QTimer>> chat_;
    static constexpr qint64 stallMs = 30'000;
    QTimer connector_, watch_, progress_, stallWatch_;
    std::vector<qint64> lastDoneMs_;
    QElapsedTimer elapsed_;
    std::size_t next_ = 0;
    int lastCount_ = -1;
    qint64 lastChangeMs_ = 0;
    Counters c_;
    bool done_ = false;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: qb_swarm --hub IP --port N --first IP --count K --dir FOLDER --seconds S "
                 "[--downloaders D --file NAME --source PATH] [--chat-ms MS] [--index-base I] "
                 "[--connect-ms MS]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (arg == "--hub")
            s.hub = value();
        else if (arg == "--port")
            s.port = std::stoi(value());
        else if (arg == "--first")
            s.first = value();
        else if (arg == "--count")
            s.count = std::stoi(value());
        else if (arg == "--dir")
            s.dir = value();
        else if (arg == "--seconds")
            s.seconds = std::stoi(value());
        else if (arg == "--downloaders")
            s.downloaders = std::stoi(value());
        else if (arg == "--file")
            s.file = value();
        else if (arg == "--source")
            s.source = value();
        else if (arg == "--chat-ms")
            s.chatMs = std::stoi(value());
        else if (arg == "--index-base")
            s.indexBase = std::stoi(value());
        else if (arg == "--connect-ms")
            s.connectMs = std::stoi(value());
        else
            usage();
    }
    if (s.hub.empty() || s.first.empty() || s.dir.empty() || s.count <= 0) usage();
    if (s.downloaders > 0 && (s.file.empty() || s.source.empty())) usage();

    auto swarm = std::make_unique<Swarm>(s);
    qb::e2e::StdinLines input(
        [&](const std::string& line) {
            if (line == "quit") swarm->finish();
        },
        [] {});
    const int result = app.exec();
    swarm.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
