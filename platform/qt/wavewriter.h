#pragma once
// A wave file being written as 16-bit PCM. libsndfile writes the header, so it is right for
// any length. The file is saved beside its name (SaveFile) and takes the name only at commit,
// once it is complete.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/qt/savefile.h"

struct sf_private_tag;

namespace qb::platform::qt {

class WaveWriter {
public:
    // Null when the file cannot be made, or path holds anything but a regular file.
    static std::unique_ptr<WaveWriter> create(const std::string& path, int sampleRate,
                                              int channels);
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Interleaved samples, a whole number of frames; the values are scaled to 16 bits.
    bool write(const std::int16_t* samples, std::size_t count);
    bool write(const std::int32_t* samples, std::size_t count);
    bool write(const float* samples, std::size_t count);  // full scale is -1 to 1
    // Finishes the header and puts the file under its name; false when it could not be
    // completed, and the name is then as it was. Dropped without commit, the file goes.
    bool commit();
    std::int64_t frames() const { return frames_; }

private:
    WaveWriter(sf_private_tag* file, int channels, std::unique_ptr<SaveFile> save)
        : file_(file), channels_(channels), save_(std::move(save)) {}
    bool wrote(std::int64_t written, std::size_t count);
    bool close();

    sf_private_tag* file_;
    int channels_;
    std::unique_ptr<SaveFile> save_;
    std::int64_t frames_ = 0;
};

}  // namespace qb::platform::qt
