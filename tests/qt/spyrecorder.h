#pragma once
// A recorder between a node and the real one that writes down everything passing through:
// the node's commands and presses as they are, and the recorder's reports as "(click)" and
// "(done)".

#include <string>
#include <vector>

#include "platform/recorder.h"

namespace qb::qttest {

class SpyRecorder : public platform::Recorder {
public:
    explicit SpyRecorder(platform::Recorder& inner) : inner_(inner) {
        inner_.onButtonClick = [this](platform::RecorderButton b) {
            log.push_back("(click)");
            if (onButtonClick) onButtonClick(b);
        };
        inner_.onDone = [this] {
            log.push_back("(done)");
            if (onDone) onDone();
        };
        inner_.onChange = [this] {
            if (onChange) onChange();
        };
    }
    ~SpyRecorder() override {
        inner_.onButtonClick = nullptr;
        inner_.onDone = nullptr;
        inner_.onChange = nullptr;
    }
    SpyRecorder(const SpyRecorder&) = delete;
    SpyRecorder& operator=(const SpyRecorder&) = delete;

    void setDeviceType(const std::string& type) override { inner_.setDeviceType(type); }
    void setFileName(const std::string& path) override { inner_.setFileName(path); }
    void command(const std::string& command) override {
        log.push_back(command);
        inner_.command(command);
    }
    void press(platform::RecorderButton button) override {
        log.push_back("[press]");
        inner_.press(button);
    }
    platform::RecorderMode mode() const override { return inner_.mode(); }
    bool inputAvailable() const override { return inner_.inputAvailable(); }
    bool outputAvailable() const override { return inner_.outputAvailable(); }

    // The log from entry `from` on.
    std::vector<std::string> since(std::size_t from) const {
        return {log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()};
    }

    std::vector<std::string> log;

private:
    platform::Recorder& inner_;
};

}  // namespace qb::qttest
