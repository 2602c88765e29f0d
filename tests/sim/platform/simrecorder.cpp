/*
 * Models a recorder as a mode that moves between Closed, Open, Playing and Recording, driven by
 * command strings and button presses. Settings, commands and presses are logged before their
 * conditions are checked, so the log also holds those that had no effect. Playback that ends, by
 * time, by a button or by close, goes through finishPlayback, which sets the mode to Open and
 * decides whether onDone follows.
 */
#include "sim/platform/simrecorder.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace qb::sim {

using platform::RecorderButton;
using platform::RecorderMode;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

const char* nameOf(RecorderButton b) {
    switch (b) {
        case RecorderButton::Prev:
            return "[Prev]";
        case RecorderButton::Play:
            return "[Play]";
        case RecorderButton::Stop:
            return "[Stop]";
        case RecorderButton::Record:
            return "[Record]";
    }
    return "[?]";
}

// Log entries carry no kind, so the text decides: a press starts with '[' and a setting contains
// '='.
bool isCommand(const std::string& entry) {
    return !entry.empty() && entry.front() != '[' && entry.find('=') == std::string::npos;
}

}  // namespace

SimRecorder::~SimRecorder() {
    // Waiting events hold this pointer, so they must leave the queue before the object goes; ids
    // that already fired cancel to nothing.
    if (!scheduler_) return;
    if (playbackEnd_) scheduler_->cancel(*playbackEnd_);
    for (const auto& id : doneEvents_) scheduler_->cancel(id);
}

void SimRecorder::setDeviceType(const std::string& type) {
    log_.push_back("DeviceType=" + type);
    type_ = type;
}

void SimRecorder::setFileName(const std::string& path) {
    log_.push_back("FileName=" + path);
    fileName_ = path;
}

void SimRecorder::command(const std::string& command) {
    log_.push_back(command);
    const std::string c = lower(command);
    if (c == "open" && mode_ == RecorderMode::Closed && lower(type_) == "waveaudio" &&
        !fileName_.empty()) {
        mode_ = RecorderMode::Open;
    } else if (c == "close") {
        // A close ends playback without onDone and drops a recording not yet saved.
        if (mode_ == RecorderMode::Playing) finishPlayback(false);
        recorded_ = false;
        mode_ = RecorderMode::Closed;
    } else if (c == "save") {
        if (mode_ == RecorderMode::Recording) mode_ = RecorderMode::Open;
        if (recorded_) std::ofstream(fileName_, std::ios::binary) << recordedBytes_;
        recorded_ = false;
    } else if (c == "play") {
        startPlayback();
    }
    if (onChange) onChange();
}

void SimRecorder::startPlayback() {
    // Play works only from Open: during a recording or a running playback it does nothing, and
    // plays_ stays as it is.
    if (mode_ != RecorderMode::Open || !output_) return;
    mode_ = RecorderMode::Playing;
    ++plays_;
    if (scheduler_)
        playbackEnd_ = scheduler_->after(playbackMs_, [this] {
            playbackEnd_.reset();
            endPlayback();
        });
}

void SimRecorder::press(RecorderButton button) {
    log_.push_back(nameOf(button));
    if (mode_ == RecorderMode::Closed) return;
    switch (button) {
        case RecorderButton::Record:
            if (mode_ == RecorderMode::Playing) finishPlayback(true);
            recorded_ = false;
            if (input_) {
                mode_ = RecorderMode::Recording;
                recorded_ = true;
            }
            break;
        case RecorderButton::Play:
            startPlayback();
            break;
        case RecorderButton::Stop:
            // recorded_ survives a Stop, so a later save still writes the file.
            if (mode_ == RecorderMode::Recording) mode_ = RecorderMode::Open;
            if (mode_ == RecorderMode::Playing) finishPlayback(true);
            break;
        case RecorderButton::Prev:
            break;
    }
    if (onChange) onChange();
    if (onButtonClick) onButtonClick(button);
}

void SimRecorder::setDevices(bool input, bool output) {
    input_ = input;
    output_ = output;
    if (onChange) onChange();
}

void SimRecorder::endPlayback() {
    if (mode_ == RecorderMode::Playing) finishPlayback(true);
}

void SimRecorder::finishPlayback(bool reportDone) {
    if (playbackEnd_ && scheduler_) scheduler_->cancel(*playbackEnd_);
    playbackEnd_.reset();
    // The mode is Open before onDone can run, so a handler may start the next playback.
    mode_ = RecorderMode::Open;
    if (!reportDone) return;
    if (scheduler_) {
        // Queued even at zero delay, so onDone does not run inside the call that ended playback;
        // the id is kept for the destructor.
        doneEvents_.push_back(scheduler_->after(0, [this] { done(); }));
    } else {
        done();
    }
}

void SimRecorder::done() {
    if (onDone) onDone();
}

std::vector<std::string> SimRecorder::commands() const {
    std::vector<std::string> out;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(out), isCommand);
    return out;
}

}  // namespace qb::sim
