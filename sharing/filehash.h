#pragma once
// A whole file's hash, taken a chunk at a time as the file is read or written: XXH3 with 128
// bits, written as 32 lower-case hexadecimal digits.

#include <memory>
#include <string>
#include <string_view>

namespace qb::sharing {

class FileHash {
public:
    FileHash();
    ~FileHash();
    FileHash(const FileHash&) = delete;
    FileHash& operator=(const FileHash&) = delete;

    void update(std::string_view bytes);
    // The hash of every byte given so far.
    std::string hex() const;

    static constexpr std::size_t hexDigits = 32;
    // Whether text is a hash as the lane writes one: exactly hexDigits hexadecimal digits.
    static bool isHashText(std::string_view text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qb::sharing
