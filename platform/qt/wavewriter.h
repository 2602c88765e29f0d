#pragma once
// A wave file being written as 16-bit PCM. libsndfile writes the header, so it is right for
// any length; the file is complete only once close has succeeded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct sf_private_tag;

namespace qb::platform::qt {

class WaveWriter {
public:
    // Null when the file cannot be made.
    static std::unique_ptr<WaveWriter> create(const std::string& path, int sampleRate,
                                              int channels);
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Interleaved samples, a whole number of frames; the values are scaled to 16 bits.
    bool write(const std::int16_t* samples, std::size_t count);
    bool write(const std::int32_t* samples, std::size_t count);
    bool write(const float* samples, std::size_t count);  // full scale is -1 to 1
    // Finishes the header and lets the file go; false when it could not be completed.
    bool close();
    std::int64_t frames() const { return frames_; }

private:
    WaveWriter(sf_private_tag* file, int channels) : file_(file), channels_(channels) {}
    bool wrote(std::int64_t written, std::size_t count);

    sf_private_tag* file_;
    int channels_;
    std::int64_t frames_ = 0;
};

}  // namespace qb::platform::qt
