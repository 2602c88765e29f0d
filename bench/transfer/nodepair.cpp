/*
 * Builds two nodes under one temporary folder, introduces them and drives downloads from one to
 * the other through their forms and click handlers. Waiting happens in nested Qt event loops:
 * setup polls a condition, while a download sleeps until the transcript callback sets downloaded_
 * and quits the loop that waiting_ points to. The order is construct, check ready(), share() the
 * files, list(), then download() by listed name.
 */
#include "nodepair.h"

#include <fcntl.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace qb::bench {

namespace fs = std::filesystem;

namespace {

const std::string doneLine = "File successfully downloaded from ";

// A port free on both addresses; a test run may share the machine.
int freePortOn(const QHostAddress& a, const QHostAddress& b) {
    // Starting from the process id keeps parallel runs apart: process 4242 tries 24242, then
    // 24373, within 20000 to 59999. Both probing servers close when the attempt ends, so the nodes
    // can bind the port. 0 means that 200 attempts found none.
    const int base = static_cast<int>(getpid() % 20000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = 20000 + (base + attempt * 131) % 40000;
        QTcpServer sa, sb;
        if (sa.listen(a, static_cast<quint16>(port)) && sb.listen(b, static_cast<quint16>(port)))
            return port;
    }
    return 0;
}

}  // namespace

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    // With the loop as context, destroying it also cancels a timeout that has not fired yet.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more, so a condition that came true just as the time ran out still counts.
    return done();
}

void spinFor(int durationMs) {
    spinUntil([] { return false; }, durationMs);
}

void removeSettled(const fs::path& file) {
    std::error_code ec;
    // remove() also returns false for a missing file, so nothing is flushed when nothing was
    // removed.
    if (!fs::remove(file, ec)) return;
    // syncfs() needs an open descriptor on the file system, and the file itself is gone, so its
    // folder serves.
    const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    ::syncfs(folder);
    ::close(folder);
}

NodePair::NodePair(const std::string& annIP, const std::string& bobIP, bool lane) {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("qb-bench-" + std::to_string(rd()));
    const int port = freePortOn(QHostAddress(QString::fromStdString(annIP)),
                                QHostAddress(QString::fromStdString(bobIP)));
    // From here ann_ and bob_ stay null, and only ready() and the destructor may be used.
    if (port == 0) return;
    fs::create_directories(root_ / "spare");
    ann_ = std::make_unique<BenchNode>(annIP, "Ann", root_, port, lane);
    bob_ = std::make_unique<BenchNode>(bobIP, "Bob", root_, port, lane);
    ann_->node->frmMain().txtOutput.onAppend([this](const std::string& line, bool) {
        if (line.find(doneLine) == std::string::npos) return;
        downloaded_ = true;
        if (waiting_) waiting_->quit();
    });
    ready_ = connect();
}

NodePair::~NodePair() {
    // The nodes go before the folder they were given to work in is deleted.
    ann_.reset();
    bob_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

bool NodePair::connect() {
    ann_->node->cmdConnect_Click(bob_->ip);
    const std::string bobKey = "Bob" + bob_->ip, annKey = "Ann" + ann_->ip;
    if (!spinUntil([&] { return ann_->node->frmMain().tvwConnects.contains(bobKey); }, 5000))
        return false;
    if (!spinUntil([&] { return bob_->node->frmMain().tvwConnects.contains(annKey); }, 5000))
        return false;
    // The welcomes and contact lists after the introductions end only by a quiet time.
    spinFor(500);
    ann_->node->frmMain().tvwConnects.select(bobKey);
    return true;
}

void NodePair::share(const std::string& name, std::size_t bytes) {
    // Seeded with the size, so a given size yields the same bytes in every run.
    std::mt19937_64 gen(bytes);
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i < bytes; i += 8) {
        const auto word = gen();
        // The lowest byte of a word goes first; with 10 bytes the second word fills only indexes 8
        // and 9.
        for (std::size_t k = 0; k < 8 && i + k < bytes; ++k)
            data[i + k] = static_cast<char>(word >> (8 * k));
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // folder is set again.
    std::ofstream(bob_->dir / "share" / name, std::ios::binary) << data;
    bob_->node->setShareFolder((bob_->dir / "share").string());
}

bool NodePair::list() {
    auto& files = ann_->node->frmMain().lstFiles;
    const int expected = bob_->node->frmMain().File2.count();
    ann_->node->Command1_Click();
    if (!spinUntil([&] { return files.count() == expected; }, 5000)) return false;
    // The listing ends only by a quiet time; so does the sender's pause after it.
    spinFor(300);
    return true;
}

bool NodePair::download(const std::string& name, int timeoutMs) {
    auto& files = ann_->node->frmMain().lstFiles;
    const auto& items = files.items();
    const auto it = std::find(items.begin(), items.end(), name);
    if (it == items.end()) return false;
    files.select(static_cast<int>(it - items.begin()));
    // Cleared before the click, because the transcript line may come while the click handler still
    // runs; the loop is then skipped, as a quit() before exec() would be lost.
    downloaded_ = false;
    ann_->node->cmdRequestFile_Click();
    // The end is seen from the transcript line itself; nothing polls while the file moves.
    if (!downloaded_) {
        QEventLoop loop;
        // Points to a loop on the stack, so it is reset below: a line that comes after the timeout
        // must not reach a destroyed loop.
        waiting_ = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        waiting_ = nullptr;
    }
    return downloaded_;
}

void NodePair::removeDownloaded(const std::string& name) {
    removeSettled(ann_->dir / "down" / name);
}

std::uintmax_t NodePair::downloadedBytes(const std::string& name) const {
    std::error_code ec;
    const auto n = fs::file_size(ann_->dir / "down" / name, ec);
    return ec ? 0 : n;
}

bool NodePair::downloadedWhole(const std::string& name) const {
    std::ifstream got(ann_->dir / "down" / name, std::ios::binary);
    std::ifstream want(bob_->dir / "share" / name, std::ios::binary);
    // The form of equal() with both ends also fails when one file is merely a prefix of the other.
    return got && want &&
           std::equal(std::istreambuf_iterator<char>(got), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(want), std::istreambuf_iterator<char>());
}

std::string NodePair::sharedPath(const std::string& name) const {
    return (bob_->dir / "share" / name).string();
}

std::string NodePair::sparePath(const std::string& name) const {
    return (root_ / "spare" / name).string();
}

std::size_t NodePair::boxesShown() const {
    return ann_->view.shown.size() + bob_->view.shown.size();
}

}  // namespace qb::bench
