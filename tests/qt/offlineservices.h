/*
 * Supplies a node with a full set of platform services that answer from constants and a little
 * in-memory state. OfflineServices owns one of each, and with() joins them to the caller's view in
 * the Services bundle a node is built from. Sockets and timers are made on request and belong to
 * whoever asked for them. No callback comes from a socket or timer here; the recorder calls its
 * own, and only from within command() and press().
 */
#pragma once
// A node's outside world for window tests and pictures: sockets that listen but never reach
// anyone, timers that never fire on their own, and a fixed clock.

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qb::qttest {

class OfflineSocket : public platform::Socket {
public:
    int state() const override { return state_; }
    std::string remoteHostIP() const override { return {}; }
    std::string localIP() const override { return "192.168.1.20"; }
    void setLocalPort(int) override {}
    bool listen() override {
        state_ = platform::kStateListening;
        return true;
    }
    bool accept(platform::RequestId) override { return false; }
    std::string requestIP(platform::RequestId) const override { return {}; }
    // Reports an attempt as begun, yet nothing here completes or fails it: the state stays at
    // connecting until close() or listen() changes it.
    bool connect(const std::string&, int) override {
        state_ = platform::kStateConnecting;
        return true;
    }
    bool sendData(std::string_view) override { return false; }
    void close() override { state_ = platform::kStateClosed; }

private:
    int state_ = platform::kStateClosed;
};

class OfflineNetwork : public platform::Network {
public:
    std::unique_ptr<platform::Socket> createSocket() override {
        return std::make_unique<OfflineSocket>();
    }
};

class IdleTimer : public platform::Timer {
public:
    // The interval is dropped. A started timer stays active until stop(), so code that asks
    // isActive() still sees the state it set.
    void start(int) override { active_ = true; }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

private:
    bool active_ = false;
};

class IdleTimers : public platform::TimerFactory {
public:
    std::unique_ptr<platform::Timer> createTimer() override {
        return std::make_unique<IdleTimer>();
    }
};

class FixedClock : public platform::Clock {
public:
    // Two readings differ by 0, so no measured interval ever grows. The texts below are separate
    // constants and are not derived from this value.
    std::int64_t nowMs() const override { return 0; }
    std::string shortDate() const override { return "12/21/26"; }
    std::string longTime() const override { return "3:45:12 PM"; }
};

// Folders that exist and are empty; no file can be read or made.
class EmptyFiles : public platform::FileSystem {
public:
    std::vector<std::string> listFiles(const std::string&) override { return {}; }
    std::unique_ptr<platform::FileReader> openForReading(const std::string&) override {
        return nullptr;
    }
    std::unique_ptr<platform::FileWriter> createForWriting(const std::string&) override {
        return nullptr;
    }
    // Any path but the empty one counts as a folder, while entryExists() denies every path, even
    // "/home/user".
    bool folderExists(const std::string& path) override { return !path.empty(); }
    std::string currentFolder() override { return "/home/user"; }
    bool entryExists(const std::string&) override { return false; }
    std::unique_ptr<platform::FileWriter> createNewForWriting(const std::string&) override {
        return nullptr;
    }
};

// A recorder on a machine without sound devices: it opens and closes, and passes presses on.
class IdleRecorder : public platform::Recorder {
public:
    void setDeviceType(const std::string&) override {}
    void setFileName(const std::string&) override {}
    // The command is stored and the mode changed before onChange runs, so a handler sees both.
    // Words other than those matched leave the mode alone but still raise onChange.
    void command(const std::string& c) override {
        commands.push_back(c);
        if (c == "Open" || c == "open") mode_ = platform::RecorderMode::Open;
        if (c == "Close") mode_ = platform::RecorderMode::Closed;
        if (onChange) onChange();
    }
    // A press is recorded in every mode, but reaches onButtonClick only once an open command has
    // come.
    void press(platform::RecorderButton b) override {
        presses.push_back(b);
        if (mode_ != platform::RecorderMode::Closed && onButtonClick) onButtonClick(b);
    }
    platform::RecorderMode mode() const override { return mode_; }
    bool inputAvailable() const override { return false; }
    bool outputAvailable() const override { return false; }

    std::vector<std::string> commands;
    std::vector<platform::RecorderButton> presses;

private:
    platform::RecorderMode mode_ = platform::RecorderMode::Closed;
};

struct OfflineServices {
    OfflineNetwork network;
    IdleTimers timers;
    FixedClock clock;
    EmptyFiles files;
    IdleRecorder recorder;

    // Built from these very members, so this object and the view must outlive the node that uses
    // the result.
    platform::Services with(platform::View& view) {
        return platform::Services{network, timers, clock, view, files, recorder};
    }
};

}  // namespace qb::qttest
