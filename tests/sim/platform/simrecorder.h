#pragma once
// A recorder that records nothing: it keeps the mode a real one would be in, writes a set text
// into the clip file on "Save" after a recording, and logs every call, so a test can read the
// commands a node gave in their order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/recorder.h"
#include "sim/platform/simscheduler.h"

namespace qb::sim {

class SimRecorder final : public platform::Recorder {
public:
    // With a scheduler a playback ends by itself after playbackMs of virtual time, and onDone
    // comes from the event queue; without one, only endPlayback ends it.
    explicit SimRecorder(SimScheduler* scheduler = nullptr) : scheduler_(scheduler) {}
    ~SimRecorder() override;

    void setDeviceType(const std::string& type) override;
    void setFileName(const std::string& path) override;
    void command(const std::string& command) override;
    void press(platform::RecorderButton button) override;
    platform::RecorderMode mode() const override { return mode_; }
    bool inputAvailable() const override { return input_; }
    bool outputAvailable() const override { return output_; }

    // Plugs sound devices in or out.
    void setDevices(bool input, bool output);
    // What "Save" writes into the file after a recording.
    void setRecordedBytes(std::string bytes) { recordedBytes_ = std::move(bytes); }
    void setPlaybackMs(std::int64_t ms) { playbackMs_ = ms; }
    // A playback under way reaches the end of the file.
    void endPlayback();

    // Every call in order: the command strings as given, presses as "[Record]" and so on, the
    // settings as "DeviceType=..." and "FileName=...".
    const std::vector<std::string>& log() const { return log_; }
    // Only the command strings, in order.
    std::vector<std::string> commands() const;
    void clearLog() { log_.clear(); }
    const std::string& fileName() const { return fileName_; }
    // Playbacks started so far.
    int plays() const { return plays_; }

private:
    void startPlayback();
    void finishPlayback(bool reportDone);
    void done();

    SimScheduler* scheduler_;
    std::string type_, fileName_;
    platform::RecorderMode mode_ = platform::RecorderMode::Closed;
    bool input_ = true, output_ = true;
    bool recorded_ = false;
    std::string recordedBytes_ = "RIFF sim recording";
    std::int64_t playbackMs_ = 3000;
    std::optional<SimScheduler::EventId> playbackEnd_;
    std::vector<SimScheduler::EventId> doneEvents_;
    std::vector<std::string> log_;
    int plays_ = 0;
};

}  // namespace qb::sim
