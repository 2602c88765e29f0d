#pragma once
// The record format of the node's own files (preferences, favourites, saved logs): one record
// per line ending in CR LF, texts between double quotes with no escaping, whole numbers bare,
// true and false as "#TRUE#" and "#FALSE#". Written whole through a file beside the final
// name, read one record at a time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "platform/files.h"

namespace qb::records {

// The quoted record of a text. The format has no escape for a double quote, and the reader
// would end the text at one, so each becomes an apostrophe and the records after it survive.
std::string textRecord(std::string_view text);
// The record of a text of the node's (UTF-8) that the file keeps in the code page, as it
// always has: names, welcome texts, log lines.
std::string textRecord(std::string_view text, const core::CodePage& cp);
std::string numberRecord(int n);
std::string boolRecord(bool b);

// Writes the bytes to a file beside path and puts it in place under path only when all of it
// has been written: a save that fails half-way leaves the old file as it was. False on any
// failure.
bool writeRecordFile(platform::FileSystem& files, const std::string& path, std::string_view bytes);

struct Record {
    std::string text;
    bool quoted = false;
    bool operator==(const Record&) const = default;
};

class RecordFile {
public:
    // A quoted text may span lines; one that runs past this has no closing quote in sight.
    static constexpr std::size_t recordBytesMax = 1 << 20;
    static constexpr std::size_t chunkBytes = 4096;

    explicit RecordFile(platform::FileReader& in) : in_(in) {}

    // True when no byte is left to read.
    bool atEnd();
    // The next record: leading blanks skipped; a quoted text runs to its closing quote, line
    // breaks included, and whatever follows it up to the delimiter is passed over; a bare
    // record runs to the next comma or line end, trailing blanks dropped. Empty optional
    // when the file has ended, a quote is never closed, a read fails, or the record is longer
    // than recordBytesMax.
    std::optional<Record> next();
    std::optional<std::string> nextText();
    // A text the file keeps in the code page, as the node's UTF-8.
    std::optional<std::string> nextText(const core::CodePage& cp);
    // A whole number in the 16-bit range, nothing else.
    std::optional<int> nextNumber();
    std::optional<bool> nextBool();

private:
    // The byte at the read position, reading on when the buffer is used up; -1 at the end.
    int peek();
    void skipLineEnd();

    platform::FileReader& in_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool ended_ = false;
    bool failed_ = false;  // a read went wrong: no record after it counts
};

// The first countMax records of the file at path, fewer where it ends before or a record
// cannot be read; none when the file cannot be opened.
std::optional<std::vector<Record>> readRecords(platform::FileSystem& files, const std::string& path,
                                               std::size_t countMax);
// The records that bytes written by the record writers read back as.
std::vector<Record> parseRecords(std::string_view bytes);

}  // namespace qb::records
