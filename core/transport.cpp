#include "core/transport.h"

#include <limits>

namespace qb::core {

Transport::Lane& Transport::lane(int slot) {
    while (static_cast<int>(lanes_.size()) <= slot) {
        auto l = std::make_unique<Lane>();
        l->in = std::make_unique<Assembler>(&expect_);
        l->settleTimer = timers_.createTimer();
        l->pauseTimer = timers_.createTimer();
        const int s = static_cast<int>(lanes_.size());
        l->settleTimer->onTimeout = [this, s] {
            std::vector<std::string> msgs;
            lane(s).in->poll(clock_.nowMs(), msgs);
            deliver(s, msgs);
            armSettle(s);
        };
        l->pauseTimer->onTimeout = [this, s] {
            std::vector<std::string> pieces;
            lane(s).out.poll(clock_.nowMs(), pieces);
            writeOut(s, pieces);
            armPause(s);
        };
        lanes_.push_back(std::move(l));
    }
    return *lanes_[static_cast<std::size_t>(slot)];
}

void Transport::attach(int slot) {
    lane(slot);
    auto& sock = *st_.Winsock1.at(static_cast<std::size_t>(slot));
    sock.onDataArrival = [this, slot](std::string_view bytes) {
        std::vector<std::string> msgs;
        lane(slot).in->feed(bytes, clock_.nowMs(), msgs);
        deliver(slot, msgs);
        armSettle(slot);
    };
}

void Transport::reset(int slot) {
    Lane& l = lane(slot);
    l.in = std::make_unique<Assembler>(&expect_);
    l.out.clear();
    l.settleTimer->stop();
    l.pauseTimer->stop();
    ++l.generation;
}

void Transport::flush(int slot) {
    std::vector<std::string> msgs;
    lane(slot).in->poll(std::numeric_limits<std::int64_t>::max() / 2, msgs);
    deliver(slot, msgs);
}

void Transport::deliver(int slot, std::vector<std::string>& messages) {
    const unsigned gen = lane(slot).generation;
    for (auto& m : messages) {
        // A handler that closed or reused this slot ends what was left of its stream.
        if (lane(slot).generation != gen) return;
        if (handler_) handler_(slot, std::move(m));
    }
}

void Transport::armSettle(int slot) {
    Lane& l = lane(slot);
    if (auto when = l.in->deadlineMs()) {
        const auto wait = *when - clock_.nowMs();
        l.settleTimer->start(static_cast<int>(wait < 1 ? 1 : wait));
    } else {
        l.settleTimer->stop();
    }
}

bool Transport::sendToSlot(int slot, const std::string& text, bool ahead) {
    if (st_.slotState(slot) != platform::kStateConnected) return false;
    std::vector<std::string> pieces;
    if (!lane(slot).out.send(text, clock_.nowMs(), pieces, ahead)) return false;
    writeOut(slot, pieces);
    armPause(slot);
    return true;
}

std::size_t Transport::bufferedBytes(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(lanes_.size())) return 0;
    return lanes_[static_cast<std::size_t>(slot)]->in->bufferedBytes();
}

std::size_t Transport::queuedBytes(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(lanes_.size())) return 0;
    return lanes_[static_cast<std::size_t>(slot)]->out.queuedBytes();
}

Sender::MessageNumber Transport::lastSent(int slot) { return lane(slot).out.lastNumber(); }

void Transport::answered(int slot, Sender::MessageNumber number) {
    std::vector<std::string> pieces;
    lane(slot).out.answered(number, clock_.nowMs(), pieces);
    if (pieces.empty()) return;
    writeOut(slot, pieces);
    armPause(slot);
}

void Transport::writeOut(int slot, std::vector<std::string>& pieces) {
    if (st_.slotState(slot) == platform::kStateClosed) return;
    auto& sock = *st_.Winsock1.at(static_cast<std::size_t>(slot));
    for (const auto& p : pieces) sock.sendData(p);
}

void Transport::armPause(int slot) {
    Lane& l = lane(slot);
    if (auto when = l.out.deadlineMs()) {
        const auto wait = *when - clock_.nowMs();
        l.pauseTimer->start(static_cast<int>(wait < 1 ? 1 : wait));
    } else {
        l.pauseTimer->stop();
    }
}

}  // namespace qb::core
