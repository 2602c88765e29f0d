#include "platform/qt/backgroundflush.h"

#include <linux/aio_abi.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <ctime>
#include <utility>
#include <vector>

namespace qb::platform::qt {

// The kernel's own asynchronous requests, through their system calls: the kernel carries the
// flush out, and no thread of ours waits for it.
struct BackgroundFlush::Requests {
    struct Slot {
        const void* owner = nullptr;
        bool busy = false;
        std::function<void(bool)> done;  // told when it ends, if set
    };
    struct Ended {
        const void* owner;
        std::function<void(bool)> done;
        bool flushed;
    };
    aio_context_t context = 0;  // 0 when the system offers none
    std::array<Slot, inFlightMax> flushes{};
    std::array<iocb, inFlightMax> records{};
    // Raised by the system as flushes with a done end; made with the first of them.
    int ending = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<Ended> ended;  // taken note of, not yet told
};

BackgroundFlush::BackgroundFlush() = default;

BackgroundFlush::~BackgroundFlush() {
    if (!requests_) return;
    requests_->notifier.reset();
    if (requests_->ending >= 0) ::close(requests_->ending);
    if (requests_->context != 0) ::syscall(SYS_io_destroy, requests_->context);
}

void BackgroundFlush::reap() {
    std::array<io_event, inFlightMax> events{};
    timespec now{0, 0};
    const long n = ::syscall(SYS_io_getevents, requests_->context, 0L,
                             static_cast<long>(events.size()), events.data(), &now);
    for (long i = 0; i < n; ++i) {
        const io_event& e = events[static_cast<std::size_t>(i)];
        const auto slot = static_cast<std::size_t>(e.data);
        if (slot >= inFlightMax) continue;
        Requests::Slot& s = requests_->flushes[slot];
        // Told from the event loop only, never inside the start that found it ended.
        if (s.done && s.owner) requests_->ended.push_back({s.owner, std::move(s.done), e.res == 0});
        s = {};
    }
}

void BackgroundFlush::tellEnded() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(requests_->ending, &count, sizeof count);
    reap();
    auto ended = std::exchange(requests_->ended, {});
    for (auto& e : ended) {
        // An owner forgotten meanwhile has left the list: the rest are told in order.
        if (e.done) e.done(e.flushed);
    }
}

bool BackgroundFlush::start(int fd, const void* owner) { return submit(fd, owner, nullptr); }

bool BackgroundFlush::startThen(int fd, const void* owner, std::function<void(bool)> done) {
    return submit(fd, owner, std::move(done));
}

bool BackgroundFlush::submit(int fd, const void* owner, std::function<void(bool)> done) {
    if (fd < 0) return false;
    if (!requests_) {
        // Only a node that saves a large file asks the system for a context.
        requests_ = std::make_unique<Requests>();
        if (::syscall(SYS_io_setup, static_cast<long>(inFlightMax), &requests_->context) != 0)
            requests_->context = 0;
    }
    if (requests_->context == 0) return false;
    if (done && requests_->ending < 0) {
        requests_->ending = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (requests_->ending < 0) return false;
        requests_->notifier =
            std::make_unique<QSocketNotifier>(requests_->ending, QSocketNotifier::Read);
        QObject::connect(requests_->notifier.get(), &QSocketNotifier::activated,
                         [this] { tellEnded(); });
    }
    reap();
    auto& flushes = requests_->flushes;
    if (std::any_of(flushes.begin(), flushes.end(),
                    [owner](const Requests::Slot& s) { return s.busy && s.owner == owner; }))
        return false;
    const auto free = std::find_if(flushes.begin(), flushes.end(),
                                   [](const Requests::Slot& s) { return !s.busy; });
    if (free == flushes.end()) return false;
    const auto slot = static_cast<std::size_t>(free - flushes.begin());
    iocb& record = requests_->records[slot];
    record = iocb{};
    record.aio_data = slot;
    record.aio_lio_opcode = IOCB_CMD_FDSYNC;
    record.aio_fildes = static_cast<std::uint32_t>(fd);
    if (done) {
        record.aio_flags = IOCB_FLAG_RESFD;
        record.aio_resfd = static_cast<std::uint32_t>(requests_->ending);
    }
    iocb* list[1] = {&record};
    if (::syscall(SYS_io_submit, requests_->context, 1L, list) != 1) return false;
    *free = {owner, true, std::move(done)};
    return true;
}

void BackgroundFlush::forget(const void* owner) {
    if (!requests_) return;
    for (auto& s : requests_->flushes) {
        if (s.owner != owner) continue;
        s.owner = nullptr;
        s.done = nullptr;
    }
    std::erase_if(requests_->ended, [owner](const Requests::Ended& e) { return e.owner == owner; });
}

}  // namespace qb::platform::qt
