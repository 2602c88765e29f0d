#pragma once
// Where one message ends, read from its own bytes. The wire has no terminator, so the end is
// found from the verb's grammar: a closing "null" at the place the fields give, a number that
// a following non-digit (or the set of open file numbers) closes, a chunk that has reached its
// full size. The scanner keeps its place between calls, so every byte is looked at once however
// the message arrives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qb::core {

class Expectations;

// Every verb a message can begin with, with its comma.
inline constexpr std::string_view messageVerbs[] = {
    "print,",        "myInfo,",        "requestContacts,", "listOfContacts,", "welcome,",
    "printWelcome,", "requestDir,",    "showFiles,",       "requestFile,",    "makeFile,",
    "setupFile,",    "uploadingFile,", "sendFile,",        "moreFile,",       "fileDone,",
    "searchFor,",    "fileFound,",
};

class EndScanner {
public:
    explicit EndScanner(const Expectations* expectations = nullptr) : expect_(expectations) {}

    // msg holds the message from its first byte; between resets it only grows at its end.
    // Gives the message's length once its bytes prove where it ends.
    std::optional<std::size_t> scan(std::string_view msg);
    // Starts over for the next message.
    void reset();
    // What has been scanned ends inside the closing number of a number-ended message: any
    // following non-digit ends the message here.
    bool endsInNumber() const;
    // Nothing but the quiet time can end this message any more.
    bool onlySettle() const { return kind_ == Kind::Settle; }
    // msg, scanned so far, cannot be a whole message: its verb or a field its grammar asks for
    // has not come yet. Quiet there is more likely a stalled link than the message's end.
    bool needsMore(std::string_view msg) const;

private:
    enum class Kind : std::uint8_t { Verb, Filler, Contacts, Path, Numbers, Chunk, Settle, Done };
    enum class Role : std::uint8_t { None, Sending, Receiving };
    enum class Null : std::uint8_t { Pending, Matched, Missed };

    void readVerb(std::string_view msg);
    void enterField();
    bool skipField(std::string_view msg);
    Null matchNull(std::string_view msg);
    std::optional<std::size_t> endAt(std::size_t length);
    std::optional<std::size_t> filler(std::string_view msg);
    std::optional<std::size_t> contacts(std::string_view msg);
    std::optional<std::size_t> path(std::string_view msg);
    std::optional<std::size_t> numbers(std::string_view msg);
    std::optional<std::size_t> chunk(std::string_view msg);
    bool readCount(char c);
    bool cannotGrow() const;
    bool onlyOpenOne() const;
    // The digits so far name no file open in the verb's role, but more digits would.
    bool growsIntoOpenOnly() const;
    bool isOpen(int fileNumber) const;

    const Expectations* expect_;
    Kind kind_ = Kind::Verb;
    Role role_ = Role::None;
    std::size_t pos_ = 0;         // bytes looked at
    std::size_t field_ = 0;       // field pos_ is in; 0 is the first after the verb
    std::size_t fieldStart_ = 0;  // where that field begins
    std::size_t lead_ = 0;        // fields before the contact count; number fields
    std::size_t nullField_ = 0;   // contact list: the field that must be "null"
    std::uint64_t number_ = 0;    // the count or the number being read
    bool digits_ = false;         // the number being read has a digit
    bool nullCandidate_ = false;  // this field may be the closing "null"
    std::size_t end_ = 0;
    bool offerAllowed_ = false;             // a welcome, whose filler may be the offer
    std::string_view fillerWord_ = "null";  // what the filler field must hold
};

}  // namespace qb::core
