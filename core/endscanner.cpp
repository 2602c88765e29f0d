#include "core/endscanner.h"

#include <cstring>

#include "core/framing.h"
#include "core/lane.h"

namespace qb::core {

namespace {

constexpr std::string_view kNull = "null";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A count larger than this cannot be followed by its triples inside one message.
constexpr std::uint64_t countMax = assemblyBytesMax;

}  // namespace

void EndScanner::reset() { *this = EndScanner(expect_); }

bool EndScanner::needsMore(std::string_view msg) const {
    // What no peer sends as it stands: a verb without its comma, a filler short of its
    // "null", a number field without its digits or with digits that only grow into a file
    // being transferred, a chunk without its head or its bytes; and lists long enough to span
    // segments. A short list cut short is a sloppy peer's, read as it stands after the usual
    // quiet, lest it swallow the message after it.
    constexpr std::size_t longMessageBytes = 1024;
    switch (kind_) {
        case Kind::Verb:
            for (const auto verb : messageVerbs)
                if (msg.size() < verb.size() && verb.substr(0, msg.size()) == msg) return true;
            return false;
        case Kind::Filler:
            return true;
        case Kind::Numbers:
            return !endsInNumber() || growsIntoOpenOnly();
        case Kind::Chunk:
            return field_ == 0 || msg.size() == fieldStart_;
        case Kind::Contacts:
        case Kind::Path:
            return msg.size() >= longMessageBytes;
        case Kind::Settle:
        case Kind::Done:
            return false;
    }
    return false;
}

bool EndScanner::growsIntoOpenOnly() const {
    if (!expect_ || role_ == Role::None) return false;
    const int n = static_cast<int>(std::min<std::uint64_t>(number_, fileNumberMax + 1));
    if (n >= fileNumberMin && n <= fileNumberMax && isOpen(n)) return false;
    for (int low = n * 10, span = 10; low > 0 && low <= fileNumberMax; low *= 10, span *= 10) {
        for (int f = low; f < low + span && f <= fileNumberMax; ++f) {
            if (isOpen(f)) return true;
        }
    }
    return false;
}

bool EndScanner::endsInNumber() const {
    return kind_ == Kind::Numbers && field_ + 1 == lead_ && digits_;
}

std::optional<std::size_t> EndScanner::scan(std::string_view msg) {
    while (pos_ < msg.size()) {
        std::optional<std::size_t> end;
        switch (kind_) {
            case Kind::Verb:
                readVerb(msg);
                break;
            case Kind::Filler:
                end = filler(msg);
                break;
            case Kind::Contacts:
                end = contacts(msg);
                break;
            case Kind::Path:
                end = path(msg);
                break;
            case Kind::Numbers:
                end = numbers(msg);
                break;
            case Kind::Chunk:
                end = chunk(msg);
                break;
            case Kind::Settle:
                pos_ = msg.size();
                break;
            case Kind::Done:
                return end_;
        }
        if (end) return end;
    }
    if (kind_ == Kind::Done) return end_;
    return std::nullopt;
}

void EndScanner::readVerb(std::string_view msg) {
    const void* comma = std::memchr(msg.data() + pos_, ',', msg.size() - pos_);
    if (!comma) {
        pos_ = msg.size();
        return;
    }
    const std::size_t at = static_cast<const char*>(comma) - msg.data();
    const std::string_view verb = msg.substr(0, at);
    pos_ = at + 1;
    struct Grammar {
        std::string_view verb;
        Kind kind;
        std::size_t lead;
        Role role;
    };
    static constexpr Grammar grammars[] = {
        {"requestContacts", Kind::Filler, 0, Role::None},
        {"welcome", Kind::Filler, 0, Role::None},
        {"requestDir", Kind::Filler, 0, Role::None},
        {"myInfo", Kind::Contacts, 3, Role::None},
        {"listOfContacts", Kind::Contacts, 0, Role::None},
        {"searchFor", Kind::Path, 0, Role::None},
        {"fileFound", Kind::Path, 0, Role::None},
        // setupFile closes with the peer's number, which says nothing about our open files.
        {"setupFile", Kind::Numbers, 2, Role::None},
        {"sendFile", Kind::Numbers, 1, Role::Sending},
        {"fileDone", Kind::Numbers, 1, Role::Receiving},
        {"moreFile", Kind::Chunk, 0, Role::None},
    };
    kind_ = Kind::Settle;
    offerAllowed_ = verb == "welcome";
    for (const auto& g : grammars) {
        if (g.verb != verb) continue;
        kind_ = g.kind;
        lead_ = g.lead;
        role_ = g.role;
        break;
    }
    field_ = 0;
    enterField();
}

void EndScanner::enterField() {
    fieldStart_ = pos_;
    number_ = 0;
    digits_ = false;
    // In a path the closing "null" stands where a pair would start, after at least one pair:
    // searchFor has its text and fileFound its result list and answering node before them.
    nullCandidate_ = kind_ == Kind::Path && field_ >= 3 && field_ % 2 == 1;
}

// Moves past the rest of the current field; false when its comma has not arrived yet.
bool EndScanner::skipField(std::string_view msg) {
    const void* comma = std::memchr(msg.data() + pos_, ',', msg.size() - pos_);
    if (!comma) {
        pos_ = msg.size();
        return false;
    }
    pos_ = static_cast<std::size_t>(static_cast<const char*>(comma) - msg.data()) + 1;
    ++field_;
    enterField();
    return true;
}

// Compares the current field's first bytes with "null". A miss leaves the byte unread.
EndScanner::Null EndScanner::matchNull(std::string_view msg) {
    while (pos_ < msg.size()) {
        const std::size_t i = pos_ - fieldStart_;
        // The offer's last letter is its version: either lane's offer ends there.
        const bool version = fillerWord_ == laneOfferToken && i + 1 == fillerWord_.size() &&
                             msg[pos_] == laneOfferTokenTls.back();
        if (msg[pos_] != fillerWord_[i] && !version) return Null::Missed;
        ++pos_;
        if (i + 1 == fillerWord_.size()) return Null::Matched;
    }
    return Null::Pending;
}

std::optional<std::size_t> EndScanner::endAt(std::size_t length) {
    kind_ = Kind::Done;
    end_ = length;
    return end_;
}

std::optional<std::size_t> EndScanner::filler(std::string_view msg) {
    // A welcome's field may be the lane's offer, which ends where its last letter stands.
    if (offerAllowed_ && pos_ == fieldStart_ && pos_ < msg.size())
        fillerWord_ = msg[pos_] == laneOfferToken[0] ? laneOfferToken : kNull;
    switch (matchNull(msg)) {
        case Null::Matched:
            return endAt(pos_);
        case Null::Missed:
            kind_ = Kind::Settle;
            break;
        case Null::Pending:
            break;
    }
    return std::nullopt;
}

std::optional<std::size_t> EndScanner::contacts(std::string_view msg) {
    if (field_ < lead_ || (field_ > lead_ && field_ < nullField_)) {
        skipField(msg);
        return std::nullopt;
    }
    if (field_ == lead_) {
        if (!readCount(msg[pos_])) kind_ = Kind::Settle;
        return std::nullopt;
    }
    return filler(msg);
}

// One byte of the contact count; false when the count is not a usable number.
bool EndScanner::readCount(char c) {
    if (isDigit(c)) {
        number_ = number_ * 10 + static_cast<unsigned>(c - '0');
        digits_ = true;
        ++pos_;
        return number_ <= countMax;
    }
    if (c != ',' || !digits_) return false;
    nullField_ = lead_ + 3 * static_cast<std::size_t>(number_) + 1;
    ++pos_;
    ++field_;
    enterField();
    return true;
}

std::optional<std::size_t> EndScanner::path(std::string_view msg) {
    if (nullCandidate_) {
        switch (matchNull(msg)) {
            case Null::Matched:
                return endAt(pos_);
            case Null::Missed:
                nullCandidate_ = false;  // a name that merely starts like "null"
                break;
            case Null::Pending:
                return std::nullopt;
        }
    }
    skipField(msg);
    return std::nullopt;
}

std::optional<std::size_t> EndScanner::numbers(std::string_view msg) {
    const char c = msg[pos_];
    const bool last = field_ + 1 == lead_;
    if (isDigit(c)) {
        // Cap the value so a run of leading zeros or a long number cannot overflow it.
        if (number_ <= fileNumberMax) number_ = number_ * 10 + static_cast<unsigned>(c - '0');
        digits_ = true;
        ++pos_;
        if (last && (cannotGrow() || onlyOpenOne())) return endAt(pos_);
        return std::nullopt;
    }
    if (!digits_) {
        kind_ = Kind::Settle;
    } else if (last) {
        return endAt(pos_);  // the next message's verb has begun
    } else if (c == ',') {
        ++pos_;
        ++field_;
        enterField();
    } else {
        kind_ = Kind::Settle;
    }
    return std::nullopt;
}

// No further digit can make a file number out of the digits so far.
bool EndScanner::cannotGrow() const { return number_ * 10 > fileNumberMax; }

// The number is a file this node has open in the verb's role, and no other such file's number
// starts with the same digits.
bool EndScanner::onlyOpenOne() const {
    if (!expect_ || role_ == Role::None) return false;
    if (number_ < fileNumberMin || number_ > fileNumberMax) return false;
    const int n = static_cast<int>(number_);
    if (!isOpen(n)) return false;
    for (int low = n * 10, span = 10; low <= fileNumberMax; low *= 10, span *= 10) {
        for (int f = low; f < low + span && f <= fileNumberMax; ++f) {
            if (isOpen(f)) return false;
        }
    }
    return true;
}

bool EndScanner::isOpen(int fileNumber) const {
    return role_ == Role::Sending ? expect_->isOpenForSending(fileNumber)
                                  : expect_->isOpenForReceiving(fileNumber);
}

std::optional<std::size_t> EndScanner::chunk(std::string_view msg) {
    if (field_ == 0) {
        skipField(msg);
        return std::nullopt;
    }
    if (msg.size() - fieldStart_ >= chunkBytes) return endAt(fieldStart_ + chunkBytes);
    pos_ = msg.size();
    return std::nullopt;
}

}  // namespace qb::core
