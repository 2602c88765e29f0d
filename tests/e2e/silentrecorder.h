#pragma once
// The recorder of a machine without sound devices: it opens and closes on its file, and its
// buttons are acted on as far as there is nothing to record from or play to.

#include "platform/recorder.h"

namespace qb::e2e {

class SilentRecorder : public platform::Recorder {
public:
    void setDeviceType(const std::string&) override {}
    void setFileName(const std::string&) override {}
    void command(const std::string& command) override;
    void press(platform::RecorderButton button) override;
    platform::RecorderMode mode() const override { return mode_; }
    bool inputAvailable() const override { return false; }
    bool outputAvailable() const override { return false; }

private:
    platform::RecorderMode mode_ = platform::RecorderMode::Closed;
};

}  // namespace qb::e2e
