#pragma once
// Flushes of file data to disk that the system carries out while the node goes on. A large
// download flushed only at its end would hold the event loop for as long as the disk takes to
// take all of it; flushed now and then on the way, the last flush finds little left to do.
// These flushes only prepare: the flush that decides whether a file takes its name is still
// made, and waited for, at its end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace qb::platform::qt {

class BackgroundFlush {
public:
    BackgroundFlush();
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;
    // Waits for the flushes still on their way.
    ~BackgroundFlush();

    // Starts flushing the data of fd for owner without waiting for it. False, and nothing
    // started, when owner's last one is still on its way, too many are, or the system offers
    // no such flush.
    bool start(int fd, const void* owner);
    // The same, and done is told from the event loop whether the data reached the disk. An
    // owner that goes away first is never told.
    bool startThen(int fd, const void* owner, std::function<void(bool flushed)> done);
    // owner goes away; a flush of its still on its way ends unseen.
    void forget(const void* owner);

    // Flushes on their way at once, over every owner.
    static constexpr std::size_t inFlightMax = 16;

private:
    struct Requests;
    // Takes note of the flushes that have ended, without waiting.
    void reap();
    bool submit(int fd, const void* owner, std::function<void(bool)> done);
    // The system says flushes with a done have ended: each is told.
    void tellEnded();

    std::unique_ptr<Requests> requests_;  // made with the first flush
};

}  // namespace qb::platform::qt
