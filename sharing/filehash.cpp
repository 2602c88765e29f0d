/*
 * Feeds chunks into one streaming XXH3 state and writes its 128-bit digest as hexadecimal text.
 * Taking the digest leaves the state as it was, so update may go on after hex.
 */
#include "sharing/filehash.h"

#include <xxhash.h>

namespace qb::sharing {

struct FileHash::State {
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

FileHash::FileHash() : state_(std::make_unique<State>()) { XXH3_128bits_reset(state_->xxh); }
FileHash::~FileHash() = default;

void FileHash::update(std::string_view bytes) {
    XXH3_128bits_update(state_->xxh, bytes.data(), bytes.size());
}

bool FileHash::isHashText(std::string_view text) {
    if (text.size() != hexDigits) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

std::string FileHash::hex() const {
    XXH128_canonical_t canonical;
    // The canonical form has a fixed byte order, so every machine writes the same text.
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_->xxh));
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : canonical.digest) {
        // High half first: 0x3A becomes "3a".
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

}  // namespace qb::sharing
