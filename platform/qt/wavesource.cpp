#include "platform/qt/wavesource.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qb::platform::qt {

std::unique_ptr<WaveSource> WaveSource::open(const std::string& path) {
    // A clip is played from its own folder only, and never from a fifo or a device.
    const int fd = openRegularFile(path, Links::InFolder);
    if (fd < 0) return nullptr;
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
        sf_close(file);
        return nullptr;
    }
    std::unique_ptr<WaveSource> source(
        new WaveSource(file, info.samplerate, info.channels, info.frames));
    source->QIODevice::open(QIODevice::ReadOnly);
    return source;
}

WaveSource::WaveSource(sf_private_tag* file, int sampleRate, int channels, std::int64_t frames)
    : file_(file), sampleRate_(sampleRate), channels_(channels), frames_(frames) {}

WaveSource::~WaveSource() { sf_close(file_); }

bool WaveSource::seekFrame(std::int64_t frame) {
    frame = std::clamp<std::int64_t>(frame, 0, frames_);
    if (sf_seek(file_, frame, SEEK_SET) < 0) return false;
    frame_ = frame;
    return true;
}

qint64 WaveSource::bytesAvailable() const {
    const qint64 frameBytes = 2 * static_cast<qint64>(channels_);
    return (frames_ - frame_) * frameBytes + QIODevice::bytesAvailable();
}

qint64 WaveSource::readData(char* data, qint64 maxSize) {
    const qint64 frameBytes = 2 * static_cast<qint64>(channels_);
    const sf_count_t wanted = std::min<qint64>(maxSize / frameBytes, frames_ - frame_);
    if (wanted <= 0) return 0;
    // The output's buffer need not be aligned for 16-bit values.
    buffer_.resize(static_cast<std::size_t>(wanted * channels_));
    const sf_count_t got = sf_readf_short(file_, buffer_.data(), wanted);
    if (got <= 0) {
        // A file cut short ends the sound here rather than stalling the output.
        frame_ = frames_;
        return 0;
    }
    frame_ += got;
    std::memcpy(data, buffer_.data(), static_cast<std::size_t>(got * frameBytes));
    return got * frameBytes;
}

}  // namespace qb::platform::qt
