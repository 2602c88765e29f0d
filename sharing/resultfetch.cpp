#include "sharing/resultfetch.h"

#include <algorithm>

#include "core/address.h"
#include "core/connections.h"
#include "sharing/transfers.h"

namespace qb::sharing {

ResultFetch::ResultFetch(core::Context& ctx, core::Connections& connections, Transfers& transfers)
    : ctx_(ctx), connections_(connections), transfers_(transfers) {
    connections_.onIdentified([this](int) {
        if (waiting_.empty()) return;
        if (!serveTimer_) {
            serveTimer_ = ctx_.services.timers.createTimer();
            serveTimer_->onTimeout = [this] { serve(); };
        }
        serveTimer_->start(0);
    });
}

void ResultFetch::fetch(int row) {
    auto& form = ctx_.connectForm;
    if (row < 0 || row >= form.lstSearch.count() || row >= form.lstSearchIP.count()) {
        ctx_.view.messageBox("Select the search result to download first.");
        return;
    }
    form.lstSearch.select(row);
    form.lstSearchIP.select(row);
    // A row is the file TAB the node TAB its address; a name holds no TAB (a peer's control
    // characters are replaced as its answer comes in).
    const std::string& shown = form.lstSearch.item(row);
    const std::string name = shown.substr(0, shown.find('\t'));
    const std::string address = form.lstSearchIP.item(row);
    const core::ConnectTarget target = core::splitConnectTarget(address);
    const int port = target.port.value_or(ctx_.st.connectionPort);
    if (const int slot = connections_.introducedAt(target.host, port)) {
        transfers_.requestFrom(slot, name);
        return;
    }
    const std::int64_t now = ctx_.view.clock().nowMs();
    if (waiting_.size() >= resultFetchesMax) waiting_.pop_front();
    waiting_.push_back({target.host, port, name, now});
    ctx_.view.statusMessage("Connecting to " + address + " to download " + name +
                            "; the download starts once that node answers.");
    // A connection with it that is still being introduced is waited for, not made again
    // ("You are already connected to this node.").
    const bool underWay = port == ctx_.st.connectionPort
                              ? connections_.isAlreadyConnected(target.host) == -1
                              : connections_.isConnectedTo(target.host, port);
    if (!underWay) connections_.cmdConnect_Click(address);
}

void ResultFetch::serve() {
    const std::int64_t now = ctx_.view.clock().nowMs();
    std::deque<Waiting> still;
    for (Waiting& w : waiting_) {
        if (now - w.sinceMs > resultFetchWaitMs) continue;
        if (const int slot = connections_.introducedAt(w.host, w.port)) {
            transfers_.requestFrom(slot, w.name);
            continue;
        }
        still.push_back(std::move(w));
    }
    waiting_.swap(still);
}

}  // namespace qb::sharing
