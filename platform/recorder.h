#pragma once
// The voice recorder: a wave-audio device bound to one file, driven by command strings, with a
// row of buttons of its own (back to the start, play, stop, record) that act by themselves.

#include <functional>
#include <string>

namespace qb::platform {

enum class RecorderButton { Prev, Play, Stop, Record };

enum class RecorderMode {
    Closed,     // no file: the buttons do nothing
    Open,       // on the file, standing still
    Recording,  // from the default input, kept apart from the file until "Save"
    Playing,    // the file, to the default output
};

class Recorder {
public:
    virtual ~Recorder() = default;

    // "WaveAudio" is the one type there is; the device opens only on it.
    virtual void setDeviceType(const std::string& type) = 0;
    virtual void setFileName(const std::string& path) = 0;
    // "Open" (any letter case): ready on the file, at its start. "Save": a recording made since
    // the open replaces the file; without one nothing changes. "Close": a recording not saved
    // is dropped, a playback stops, and the file is let go. "Play": the file from the current
    // position to its end, when there is an output. "Prev": back to the start. Nobody looks at
    // the outcome: a command that does not fit the mode does nothing.
    virtual void command(const std::string& command) = 0;

    // The user pressed one of the recorder's own buttons. Record starts a recording when the
    // device is open and there is an input (a recording under way starts again), Play plays,
    // Stop stops a recording or a playback, Prev goes back to the start. Then onButtonClick
    // reports the press; while the device is closed a press does nothing at all.
    virtual void press(RecorderButton button) = 0;

    virtual RecorderMode mode() const = 0;
    // Whether there is a default sound input to record from, and an output to play to.
    virtual bool inputAvailable() const = 0;
    virtual bool outputAvailable() const = 0;

    // For the voice clip: a press has been acted on.
    std::function<void(RecorderButton)> onButtonClick;
    // For the voice clip: a playback has ended, at the end of the file or by Stop; raised from
    // the event loop, never from inside a call to the recorder.
    std::function<void()> onDone;
    // For the window: the mode or the devices available have changed.
    std::function<void()> onChange;
};

}  // namespace qb::platform
