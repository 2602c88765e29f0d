#pragma once
// The voice recorder over Qt Multimedia. A recording goes from the default input through
// QAudioSource into a new file beside the clip file, and "Save" puts it in the clip's place;
// "Play" sends the clip file through QAudioSink to the default output. Without an input or an
// output the device still opens, saves and closes: there is just nothing to record or hear.

#include <QAudio>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/recorder.h"

class QAudioSink;
class QAudioSource;
class QIODevice;

namespace qb::platform::qt {

class WaveSource;
class WaveWriter;

class QtRecorder : public QObject, public Recorder {
public:
    // Qt fills its list of sound devices a moment after start-up. A press on record before
    // that waits for the list, this long at most, before it takes the list as empty.
    static constexpr int devicesSettleMs = 1500;
    // What a recording asks the input for; an input that cannot give it gives its own.
    static constexpr int recordSampleRate = 22050;
    static constexpr int recordChannels = 1;
    // The most silence put in for an input that is slow to start.
    static constexpr int catchUpMsMax = 10'000;

    // After the last of the file has gone to the output, the end of the playback waits for the
    // sound server to play what it still holds, and this much more; at most tailMsMax.
    static constexpr int tailMarginMs = 50;
    static constexpr int tailMsMax = 5000;

    QtRecorder();
    ~QtRecorder() override;
    QtRecorder(const QtRecorder&) = delete;
    QtRecorder& operator=(const QtRecorder&) = delete;

    void setDeviceType(const std::string& type) override { type_ = type; }
    void setFileName(const std::string& path) override { fileName_ = path; }
    void command(const std::string& command) override;
    void press(RecorderButton button) override;
    RecorderMode mode() const override { return mode_; }
    bool inputAvailable() const override;
    bool outputAvailable() const override;

    // How much sound the last playback sent to the output before it ended, in ms; -1 before
    // the first.
    std::int64_t lastPlaybackMs() const { return lastPlaybackMs_; }

private:
    void open();
    void close();
    void save();
    void prev();
    void play();
    void pressRecord();
    void actOnRecord();
    void devicesSettled();

    bool startRecording();
    void drainInput();
    void catchUp(std::int64_t framesArriving);
    void stopRecording();
    void dropRecording();

    void sinkStateChanged(QAudio::State state);
    void endPlayback(bool reportDone);

    void setMode(RecorderMode mode);
    void changed();

    std::string type_;
    std::string fileName_;
    RecorderMode mode_ = RecorderMode::Closed;
    std::int64_t positionFrames_ = 0;

    QMediaDevices devices_;
    QTimer settle_;
    bool settled_ = false;
    bool recordWaiting_ = false;

    std::unique_ptr<QAudioSource> source_;
    QIODevice* input_ = nullptr;
    std::unique_ptr<WaveWriter> recording_;
    QAudioFormat format_;  // what the input gives
    QElapsedTimer recordClock_;
    bool heardInput_ = false;

    // The sink reads from the wave file, so it is declared after it and goes first.
    std::unique_ptr<WaveSource> playing_;
    std::unique_ptr<QAudioSink> sink_;
    // A playback that has ended, kept until it is surely out of its own signals.
    std::unique_ptr<WaveSource> retiredWave_;
    std::unique_ptr<QAudioSink> retiredSink_;
    std::int64_t startFrame_ = 0;
    QTimer tail_;
    std::int64_t lastPlaybackMs_ = -1;
};

}  // namespace qb::platform::qt
