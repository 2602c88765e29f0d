#pragma once
// What one peer may give this node and hold of it. A peer beyond a bound is treated as one
// that sent a malformed message: the excess is ignored, and the transcript says so once per
// connection and kind.

#include <cstddef>
#include <string>

#include "core/context.h"

namespace qb::core {

// Bytes of a peer's name, and of any other field of a peer the node keeps and passes on (a
// contact's address, a share flag), as the wire it came on carries it: on the lane its UTF-8,
// on the plain wire its code page (one byte a character, whatever its UTF-8 in the node).
constexpr std::size_t peerNameBytesMax = 255;
// Bytes of a file name a peer gives, whichever verb and wire carries it, counted as above:
// no file system here holds a longer name, so a longer one names no file of ours and is
// refused at once, before anything keeps it.
constexpr std::size_t fileNameBytesMax = 255;
// Contacts one myInfo or listOfContacts may list.
constexpr int listedContactsMax = 1024;
// Rows one showFiles or fileFound may add to a list.
constexpr int listedRowsMax = 10'000;
// Bytes of a voice clip a peer sends without being asked (a few seconds of sound).
constexpr std::size_t unaskedClipBytesMax = 4 * 1024 * 1024;
// File numbers one peer's transfers may hold at a time, of the 201.
constexpr int peerFileNumbersMax = 32;
// After a contact list goes to a slot because this node's connections changed, the changes
// of this long are gathered into one list, the newest.
constexpr int contactListGatherMs = 200;

// The kinds of refusal, each told once per connection.
enum class Refusal : unsigned {
    LongField,
    ManyContacts,
    ManyFiles,
    ManyResults,
    Unfinished,
    LongClip,
    SecondClip,
    FileNumbers,
    HeldAsks,
    ShortSearch,
};

// The slot's peer as a line names it: its name when it has given one, and its address.
std::string peerLabel(Context& ctx, int slot);
// Shows "<peer> " + what in the transcript, the first time kind is refused on the slot's
// connection.
void refuse(Context& ctx, int slot, Refusal kind, const std::string& what);
// Cuts text to max bytes without splitting a UTF-8 character; true when it was longer.
bool cutToBytes(std::string& text, std::size_t max);
// The bytes a text of the node (UTF-8) took on the wire of slot: on the plain wire a byte for
// each character.
std::size_t wireBytes(Context& ctx, int slot, std::string_view text);
// Whether a file name from the peer of slot is within fileNameBytesMax on its wire.
bool fileNameFits(Context& ctx, int slot, std::string_view name);
// A field of the peer of slot, its control characters replaced by U+FFFD and cut to
// peerNameBytesMax (told once when it was longer).
void boundField(Context& ctx, int slot, std::string& field);

}  // namespace qb::core
