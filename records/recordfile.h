#pragma once
// The record format of the node's own files (preferences, favourites, saved logs): one record
// per line ending in CR LF, texts between double quotes with no escaping, whole numbers bare,
// true and false as "#TRUE#" and "#FALSE#". Written whole through a file beside the final
// name, read one record at a time.
//
// The texts are kept in the code page, as the format has always had them. A file whose text
// the code page cannot hold is written as UTF-8 instead, whole, behind the byte order mark
// EF BB BF; the reader knows a file by that mark. A file of the code page would have to begin
// with the three characters the mark's bytes stand for there to be taken for one.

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
std::string numberRecord(int n);
std::string boolRecord(bool b);

// What begins a record file written as UTF-8.
inline constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";

// A record file's bytes. The node's texts go into the code page while all of them fit it;
// once one does not, the whole file is UTF-8, so that nothing the user wrote is lost.
class RecordWriter {
public:
    explicit RecordWriter(const core::CodePage& cp) : cp_(cp) {}

    // A text of the node (UTF-8), kept in the code page when it can be; what names it in the
    // status line ("the name") when it cannot, or when it holds a double quote.
    void text(std::string_view utf8, const std::string& what);
    // A text kept as its bytes whichever way the file is written (the folders).
    void bytes(std::string_view text);
    void number(int n);
    void boolean(bool b);

    // The file: in the code page, or the mark and UTF-8.
    std::string file() const;
    bool utf8() const { return !unheld_.empty(); }
    // Nothing of the texts was changed on the way: all fit the code page, or the file is
    // UTF-8, and none held a double quote.
    bool whole() const { return quoted_.empty(); }
    // The status line's "WHAT saved to PATH.", with "as UTF-8" and why, and what of the texts
    // the file could not keep as it was. What was done and why stay at either end of the line,
    // which loses its middle when it is too long.
    std::string saved(const std::string& what, const std::string& path,
                      const std::string& more = "") const;

private:
    const core::CodePage& cp_;
    std::string codePage_;
    std::string utf8_;
    std::u32string unheld_;  // each character once, in the order met
    std::vector<std::string> unheldIn_;
    std::vector<std::string> quoted_;
};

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
    // A text the file keeps in the code page (or in UTF-8, when it begins with utf8Mark), as
    // the node's UTF-8.
    std::optional<std::string> nextText(const core::CodePage& cp);
    // Whether the file began with utf8Mark; known once a record or atEnd has been asked for.
    bool utf8() const { return utf8_; }
    // A whole number in the 16-bit range, nothing else.
    std::optional<int> nextNumber();
    std::optional<bool> nextBool();

private:
    // The byte at the read position, reading on when the buffer is used up; -1 at the end.
    int peek();
    // Reads the file's first bytes and passes over the mark when they are it.
    void start();
    void skipLineEnd();

    platform::FileReader& in_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool ended_ = false;
    bool failed_ = false;  // a read went wrong: no record after it counts
    bool started_ = false;
    bool utf8_ = false;
};

// The first countMax records of the file at path, fewer where it ends before or a record
// cannot be read; none when the file cannot be opened.
std::optional<std::vector<Record>> readRecords(platform::FileSystem& files, const std::string& path,
                                               std::size_t countMax);
// The records that bytes written by the record writers read back as.
std::vector<Record> parseRecords(std::string_view bytes);

}  // namespace qb::records
