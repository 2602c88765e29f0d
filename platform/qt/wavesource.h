#pragma once
// A sound file read for playing: libsndfile decodes it (a wave file of any sample format, and
// the other formats it knows) into interleaved 16-bit samples, a piece at a time, as the
// audio output asks for them.

#include <QIODevice>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/folderentries.h"

struct sf_private_tag;

namespace qb::platform::qt {

class WaveSource : public QIODevice {
public:
    // Null when the file is missing or holds no sound libsndfile can read. Opened for reading.
    static std::unique_ptr<WaveSource> open(const std::string& path);
    ~WaveSource() override;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }
    // The next frame to be read; seeking clamps to the length.
    std::int64_t frame() const { return frame_; }
    bool seekFrame(std::int64_t frame);

    bool isSequential() const override { return true; }
    bool atEnd() const override { return frame_ >= frames_; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    WaveSource(sf_private_tag* file, int sampleRate, int channels, std::int64_t frames);

    sf_private_tag* file_;
    int sampleRate_;
    int channels_;
    std::int64_t frames_;
    std::int64_t frame_ = 0;
    std::vector<short> buffer_;
};

}  // namespace qb::platform::qt
