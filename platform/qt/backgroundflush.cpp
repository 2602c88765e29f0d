#include "platform/qt/backgroundflush.h"

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace qb::platform::qt {

// The kernel's own asynchronous requests, through their system calls: the kernel carries the
// flush out, and no thread of ours waits for it.
struct BackgroundFlush::Requests {
    struct Slot {
        const void* owner = nullptr;
        bool busy = false;
    };
    aio_context_t context = 0;  // 0 when the system offers none
    std::array<Slot, inFlightMax> slots{};
    std::array<iocb, inFlightMax> records{};
};

BackgroundFlush::BackgroundFlush() = default;

BackgroundFlush::~BackgroundFlush() {
    if (requests_ && requests_->context != 0) ::syscall(SYS_io_destroy, requests_->context);
}

void BackgroundFlush::reap() {
    std::array<io_event, inFlightMax> events{};
    timespec now{0, 0};
    const long n = ::syscall(SYS_io_getevents, requests_->context, 0L,
                             static_cast<long>(events.size()), events.data(), &now);
    for (long i = 0; i < n; ++i) {
        const auto slot = static_cast<std::size_t>(events[static_cast<std::size_t>(i)].data);
        if (slot < inFlightMax) requests_->slots[slot] = {};
    }
}

bool BackgroundFlush::start(int fd, const void* owner) {
    if (fd < 0) return false;
    if (!requests_) {
        // Only a node that saves a large file asks the system for a context.
        requests_ = std::make_unique<Requests>();
        if (::syscall(SYS_io_setup, static_cast<long>(inFlightMax), &requests_->context) != 0)
            requests_->context = 0;
    }
    if (requests_->context == 0) return false;
    reap();
    auto& slots = requests_->slots;
    if (std::any_of(slots.begin(), slots.end(),
                    [owner](const Requests::Slot& s) { return s.busy && s.owner == owner; }))
        return false;
    const auto free =
        std::find_if(slots.begin(), slots.end(), [](const Requests::Slot& s) { return !s.busy; });
    if (free == slots.end()) return false;
    const auto slot = static_cast<std::size_t>(free - slots.begin());
    iocb& record = requests_->records[slot];
    record = iocb{};
    record.aio_data = slot;
    record.aio_lio_opcode = IOCB_CMD_FDSYNC;
    record.aio_fildes = static_cast<std::uint32_t>(fd);
    iocb* list[1] = {&record};
    if (::syscall(SYS_io_submit, requests_->context, 1L, list) != 1) return false;
    *free = {owner, true};
    return true;
}

void BackgroundFlush::forget(const void* owner) {
    if (!requests_) return;
    for (auto& s : requests_->slots)
        if (s.owner == owner) s.owner = nullptr;
}

}  // namespace qb::platform::qt
