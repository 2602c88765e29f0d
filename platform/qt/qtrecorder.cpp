/*
 * Drives a recorder that is closed, open, recording or playing, from text commands and button
 * presses. A record press may first wait for the device list; then the input's readyRead signal
 * feeds drainInput, which appends to recording_ until the stop. That writer outlives the stop, and
 * save commits it, while close or a new recording drops it. For playback the sink pulls from the
 * wave file itself, and its state changes lead to endPlayback once the buffered tail is out.
 * positionFrames_ carries the place in the clip from one playback to the next.
 */
#include "platform/qt/qtrecorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/qt/wavesource.h"
#include "platform/qt/wavewriter.h"

namespace qb::platform::qt {

namespace {

std::string lower(std::string s) {
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The input's bytes as samples of their own type; the buffer need not be aligned for them.
template <typename T>
std::vector<T> samplesOf(const QByteArray& bytes) {
    // The division drops an incomplete last sample: 7 bytes read as 16-bit samples give 3.
    std::vector<T> out(static_cast<std::size_t>(bytes.size()) / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(T));
    return out;
}

}  // namespace

QtRecorder::QtRecorder() {
    settled_ = !QMediaDevices::audioInputs().isEmpty();
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, [this] { devicesSettled(); });
    // With no input listed yet, the wait ends at the first change of the inputs or at this timer,
    // whichever comes first.
    if (!settled_) settle_.start(devicesSettleMs);
    connect(&devices_, &QMediaDevices::audioInputsChanged, this, [this] { devicesSettled(); });
    connect(&devices_, &QMediaDevices::audioOutputsChanged, this, [this] { changed(); });
    tail_.setSingleShot(true);
    connect(&tail_, &QTimer::timeout, this, [this] { endPlayback(true); });
}

QtRecorder::~QtRecorder() {
    // The callbacks go first, since endPlayback changes the mode and would otherwise call out of a
    // half-destroyed recorder.
    onChange = nullptr;
    onDone = nullptr;
    onButtonClick = nullptr;
    endPlayback(false);
    if (source_) {
        source_->disconnect(this);
        source_->stop();
    }
    dropRecording();
}

bool QtRecorder::inputAvailable() const { return !QMediaDevices::defaultAudioInput().isNull(); }
bool QtRecorder::outputAvailable() const { return !QMediaDevices::defaultAudioOutput().isNull(); }

void QtRecorder::command(const std::string& command) {
    const std::string c = lower(command);
    if (c == "open") open();
    if (c == "close") close();
    if (c == "save") save();
    if (c == "play") play();
    if (c == "prev") prev();
}

void QtRecorder::press(RecorderButton button) {
    if (mode_ == RecorderMode::Closed) return;
    switch (button) {
        case RecorderButton::Record:
            pressRecord();
            return;  // reported once the recording has started, or could not
        case RecorderButton::Play:
            play();
            break;
        case RecorderButton::Stop:
            // After stopRecording the mode is Open, so the next test does not match as well.
            if (mode_ == RecorderMode::Recording) stopRecording();
            if (mode_ == RecorderMode::Playing) endPlayback(true);
            break;
        case RecorderButton::Prev:
            prev();
            break;
    }
    // When Stop ends a playback, the click is reported before onDone, which endPlayback leaves to
    // the event loop.
    if (onButtonClick) onButtonClick(button);
}

// --- Commands ----------------------------------------------------------------------------

void QtRecorder::open() {
    // Whether the clip file can be read is not checked here; play finds that out.
    if (mode_ != RecorderMode::Closed || lower(type_) != "waveaudio" || fileName_.empty()) return;
    positionFrames_ = 0;
    setMode(RecorderMode::Open);
}

void QtRecorder::close() {
    // A press still waiting for the device list is forgotten, or it would start a recording if the
    // device were opened again before the list came.
    recordWaiting_ = false;
    if (mode_ == RecorderMode::Recording) stopRecording();
    dropRecording();
    if (mode_ == RecorderMode::Playing) endPlayback(false);
    setMode(RecorderMode::Closed);
}

void QtRecorder::save() {
    // Stopping first brings the input's last bytes into the file before it is committed.
    if (mode_ == RecorderMode::Recording) stopRecording();
    if (!recording_) return;
    // The recording replaces the clip file in one step: a reader never sees half of one
    // recording and half of another. A failed one leaves the clip as it was.
    recording_->commit();
    recording_.reset();
    positionFrames_ = 0;
    changed();
}

void QtRecorder::prev() {
    if (mode_ == RecorderMode::Recording) return;
    positionFrames_ = 0;
    if (!playing_) return;
    // What went to the output before the jump still counts towards the playback's length.
    startFrame_ -= playing_->frame();
    // The seek comes after the subtraction because it resets frame(). With a start at 0 and 4000
    // frames read, startFrame_ becomes -4000; 1000 frames after the jump, frame() - startFrame_ is
    // 5000, all that was sent.
    playing_->seekFrame(0);
}

void QtRecorder::play() {
    if (mode_ != RecorderMode::Open) return;
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) return;
    // This opens the clip file, so a recording not yet saved is not what is heard.
    std::unique_ptr<WaveSource> wave = WaveSource::open(fileName_);
    if (!wave) return;
    // endPlayback stored this position, so Play after Stop goes on from where the sink had read
    // to.
    wave->seekFrame(positionFrames_);
    startFrame_ = wave->frame();
    QAudioFormat format;
    format.setSampleRate(wave->sampleRate());
    format.setChannelCount(wave->channels());
    format.setSampleFormat(QAudioFormat::Int16);
    // The old sink goes before the wave it was reading from.
    retiredSink_.reset();
    retiredWave_.reset();
    playing_ = std::move(wave);
    sink_ = std::make_unique<QAudioSink>(output, format);
    connect(sink_.get(), &QAudioSink::stateChanged, this,
            [this](QAudio::State state) { sinkStateChanged(state); });
    // Set before the start, because a failure reported during start() ends the playback and sets
    // Open, which a later setMode would overwrite.
    setMode(RecorderMode::Playing);
    sink_->start(playing_.get());
    // sink_ is already empty if a state change during start() has ended the playback.
    if (sink_ && sink_->error() != QAudio::NoError) endPlayback(true);
}

// --- Recording ---------------------------------------------------------------------------

void QtRecorder::pressRecord() {
    // Until Qt has listed the devices, an empty list says nothing yet.
    if (!settled_ && !inputAvailable()) {
        // A flag, not a count: several presses during the wait make one recording.
        recordWaiting_ = true;
        return;
    }
    actOnRecord();
}

// Record during a recording starts over: what was recorded so far is dropped unsaved. The click is
// reported even when no recording could start.
void QtRecorder::actOnRecord() {
    if (mode_ == RecorderMode::Closed) return;
    if (mode_ == RecorderMode::Playing) endPlayback(true);
    if (mode_ == RecorderMode::Recording) stopRecording();
    dropRecording();
    startRecording();
    if (onButtonClick) onButtonClick(RecorderButton::Record);
}

void QtRecorder::devicesSettled() {
    settled_ = true;
    // Without this the timer could still fire after the list has come and run all this again.
    settle_.stop();
    if (recordWaiting_) {
        recordWaiting_ = false;
        actOnRecord();
    }
    changed();
}

bool QtRecorder::startRecording() {
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull()) return false;
    QAudioFormat format;
    format.setSampleRate(recordSampleRate);
    format.setChannelCount(recordChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!input.isFormatSupported(format)) format = input.preferredFormat();
    // The file takes its rate and channel count from the format settled on above, so nothing has
    // to be resampled.
    recording_ = WaveWriter::create(fileName_, format.sampleRate(), format.channelCount());
    if (!recording_) return false;
    source_ = std::make_unique<QAudioSource>(input, format);
    input_ = source_->start();
    if (!input_ || source_->error() != QAudio::NoError) {
        source_.reset();
        input_ = nullptr;
        // Dropped so that a later save does not replace the clip with an empty recording.
        dropRecording();
        return false;
    }
    format_ = format;
    heardInput_ = false;
    recordClock_.start();
    connect(input_, &QIODevice::readyRead, this, [this] { drainInput(); });
    setMode(RecorderMode::Recording);
    return true;
}

void QtRecorder::drainInput() {
    if (!input_ || !recording_) return;
    const QByteArray bytes = input_->readAll();
    if (bytes.isEmpty()) return;
    // Runs for the first bytes only, and before they are written, so that the silence lands ahead
    // of them. The max keeps an unknown format from dividing by zero.
    if (!heardInput_) catchUp(bytes.size() / std::max(1, format_.bytesPerFrame()));
    switch (format_.sampleFormat()) {
        case QAudioFormat::Int16: {
            const auto s = samplesOf<std::int16_t>(bytes);
            recording_->write(s.data(), s.size());
            break;
        }
        case QAudioFormat::Int32: {
            const auto s = samplesOf<std::int32_t>(bytes);
            recording_->write(s.data(), s.size());
            break;
        }
        case QAudioFormat::Float: {
            const auto s = samplesOf<float>(bytes);
            recording_->write(s.data(), s.size());
            break;
        }
        case QAudioFormat::UInt8: {
            std::vector<std::int16_t> s(static_cast<std::size_t>(bytes.size()));
            // Unsigned 8-bit sound has its zero at 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            for (std::size_t i = 0; i < s.size(); ++i)
                s[i] =
                    static_cast<std::int16_t>((static_cast<unsigned char>(bytes[i]) - 128) * 256);
            recording_->write(s.data(), s.size());
            break;
        }
        default:
            break;
    }
}

// An input can take a while to deliver its first sound (a busy sound server, a device waking
// up). The recording still runs from the press: what did not come is silence at its start.
void QtRecorder::catchUp(std::int64_t framesArriving) {
    // Set even when no silence turns out to be needed, so that the gap is measured once per
    // recording.
    heardInput_ = true;
    // At 22050 Hz, if the first 2205 frames come after 600 ms, 13230 are due and 11025 are
    // missing: half a second of silence.
    const std::int64_t dueFrames = recordClock_.elapsed() * format_.sampleRate() / 1000;
    const std::int64_t missing = std::min<std::int64_t>(
        dueFrames - framesArriving, std::int64_t{catchUpMsMax} * format_.sampleRate() / 1000);
    if (missing <= 0) return;
    const std::vector<std::int16_t> silence(
        static_cast<std::size_t>(missing * format_.channelCount()), 0);
    recording_->write(silence.data(), silence.size());
}

void QtRecorder::stopRecording() {
    if (source_) {
        // What the input still holds has to be read before the source stops.
        drainInput();
        // An input that never delivered leaves silence for the whole time, up to the cap.
        if (!heardInput_ && recording_) catchUp(0);
        input_->disconnect(this);
        source_->stop();
        source_.reset();
        // The device belongs to the source and has just gone with it.
        input_ = nullptr;
    }
    setMode(RecorderMode::Open);
}

void QtRecorder::dropRecording() { recording_.reset(); }

// --- Playing -----------------------------------------------------------------------------

void QtRecorder::sinkStateChanged(QAudio::State state) {
    if (!sink_) return;
    if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError) endPlayback(true);
    // After an error endPlayback has emptied playing_, and the state test, coming first, keeps it
    // from being used. Idle before the end of the file is only a gap in the supply, and a running
    // tail is not started again.
    if (state != QAudio::IdleState || !playing_->atEnd() || tail_.isActive()) return;
    // The whole file has gone to the output, but its last part is still in the sound server's
    // buffer: stopping now would cut it off.
    const std::int64_t fedUs =
        (playing_->frame() - startFrame_) * 1'000'000 / std::max(1, playing_->sampleRate());
    // With 44100 frames fed at 22050 Hz and 1.7 s processed, 300 ms are left and the timer runs
    // for 350.
    const std::int64_t leftMs = std::max<std::int64_t>(0, (fedUs - sink_->processedUSecs()) / 1000);
    tail_.start(static_cast<int>(std::min<std::int64_t>(leftMs, tailMsMax)) + tailMarginMs);
}

void QtRecorder::endPlayback(bool reportDone) {
    tail_.stop();
    // No sink means no playback, so a second call does nothing.
    if (!sink_) return;
    // The length and the position are read before the stop and the moves below take away their
    // sources.
    lastPlaybackMs_ = sink_->processedUSecs() / 1000;
    positionFrames_ = playing_->frame();
    // Cut off first, so that the stop does not come back through sinkStateChanged.
    sink_->disconnect(this);
    sink_->stop();
    // This may run inside the sink's own signal: it goes at the next play, or with us.
    retiredSink_ = std::move(sink_);
    retiredWave_ = std::move(playing_);
    setMode(RecorderMode::Open);
    if (reportDone) {
        // Queued, so that a handler which plays again, and so deletes the retired sink, runs
        // outside that sink's signal.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onDone) onDone();
            },
            Qt::QueuedConnection);
    }
}

void QtRecorder::setMode(RecorderMode mode) {
    // Setting the same mode again is not reported as a change.
    if (mode == mode_) return;
    mode_ = mode;
    changed();
}

void QtRecorder::changed() {
    if (onChange) onChange();
}

}  // namespace qb::platform::qt
