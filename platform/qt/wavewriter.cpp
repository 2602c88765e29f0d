/*
 * Encodes samples through libsndfile into the hidden file of a SaveFile. Writes add up the frames
 * until commit, which closes the encoder, syncs the descriptor and only then renames. Without a
 * commit, destruction removes the file.
 */
#include "platform/qt/wavewriter.h"

#include <sndfile.h>
#include <unistd.h>

namespace qb::platform::qt {

std::unique_ptr<WaveWriter> WaveWriter::create(const std::string& path, int sampleRate,
                                               int channels) {
    if (sampleRate <= 0 || channels <= 0) return nullptr;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    auto save = SaveFile::create(path, Links::Refuse);
    if (!save) return nullptr;
    // SF_FALSE leaves the descriptor with the SaveFile, because commit still has to sync it after
    // sf_close.
    SNDFILE* file = sf_open_fd(save->fd(), SFM_WRITE, &info, SF_FALSE);
    if (!file) return nullptr;
    return std::unique_ptr<WaveWriter>(new WaveWriter(file, channels, std::move(save)));
}

// Runs before save_ is destroyed, so the descriptor is still open while libsndfile finishes the
// header.
WaveWriter::~WaveWriter() { close(); }

bool WaveWriter::wrote(std::int64_t written, std::size_t count) {
    // Samples become frames: 960 written in 2 channels add 480. A short write still counts, though
    // it returns false.
    if (written > 0) frames_ += written / channels_;
    return written == static_cast<std::int64_t>(count);
}

bool WaveWriter::write(const std::int16_t* samples, std::size_t count) {
    if (!file_) return false;
    return wrote(sf_write_short(file_, samples, static_cast<sf_count_t>(count)), count);
}

bool WaveWriter::write(const std::int32_t* samples, std::size_t count) {
    if (!file_) return false;
    return wrote(sf_write_int(file_, samples, static_cast<sf_count_t>(count)), count);
}

bool WaveWriter::write(const float* samples, std::size_t count) {
    if (!file_) return false;
    return wrote(sf_write_float(file_, samples, static_cast<sf_count_t>(count)), count);
}

bool WaveWriter::close() {
    if (!file_) return false;
    // The error is read first, since sf_close frees the handle.
    const bool ok = sf_error(file_) == SF_ERR_NO_ERROR;
    const bool closed = sf_close(file_) == 0;
    file_ = nullptr;
    return ok && closed;
}

bool WaveWriter::commit() {
    // The header is written at the close, and the data is on disk before the name points at it.
    const bool complete = close() && ::fdatasync(save_->fd()) == 0;
    if (!complete) {
        save_->discard();
        return false;
    }
    return save_->commit();
}

}  // namespace qb::platform::qt
