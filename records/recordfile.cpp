/*
 * Reads and writes the record format of the settings files: values ended by a comma or a line end,
 * texts in double quotes. RecordFile fetches the file in chunks, and peek is the one place where
 * the next byte is looked at; next builds a record from it, and the typed readers build on next.
 * RecordWriter grows a code page form and a UTF-8 form side by side and chooses between them when
 * the file is asked for. writeRecordFile then puts the finished bytes on disk.
 */
#include "records/recordfile.h"

#include <algorithm>

#include "core/int16.h"

namespace qb::records {

namespace {

constexpr std::string_view lineEnd = "\r\n";
constexpr std::size_t writeChunkBytes = 64 * 1024;
// The status line names this many of the characters a code page lacked, and counts the rest.
constexpr std::size_t namedCharactersMax = 12;

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Only the last item is joined with "and".
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

void addOnce(std::vector<std::string>& items, const std::string& item) {
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

bool isBlank(int c) { return c == ' ' || c == '\t'; }
// A negative value is peek's sign for the end, so a bare value may also end with the file.
bool endsBare(int c) { return c == ',' || c == '\r' || c == '\n' || c < 0; }

// Bytes in memory read as a file.
class BytesReader : public platform::FileReader {
public:
    // Holds a view only; the bytes must outlive the reader.
    explicit BytesReader(std::string_view bytes) : bytes_(bytes) {}
    bool atEnd() override { return bytes_.empty(); }
    std::optional<std::string> read(std::size_t maxBytes) override {
        // substr stops at the end of the view, so the last part may be shorter than asked for.
        const std::string_view part = bytes_.substr(0, maxBytes);
        bytes_.remove_prefix(part.size());
        return std::string(part);
    }

private:
    std::string_view bytes_;
};

std::vector<Record> readAll(platform::FileReader& reader, std::size_t countMax) {
    RecordFile in(reader);
    std::vector<Record> out;
    while (out.size() < countMax) {
        auto r = in.next();
        // A broken record ends the list just as the end of the file does; the caller gets the
        // records before it.
        if (!r) break;
        out.push_back(std::move(*r));
    }
    return out;
}

}  // namespace

std::optional<std::vector<Record>> readRecords(platform::FileSystem& files, const std::string& path,
                                               std::size_t countMax) {
    auto reader = files.openForReadingThroughLink(path);
    // Nothing means that the file could not be opened. A damaged file gives a shorter list
    // instead, which Preferences::changed sees as a difference.
    if (!reader) return std::nullopt;
    return readAll(*reader, countMax);
}

std::vector<Record> parseRecords(std::string_view bytes) {
    BytesReader reader(bytes);
    // The largest value of the type, so in effect no limit.
    return readAll(reader, static_cast<std::size_t>(-1));
}

std::string textRecord(std::string_view text) {
    std::string out;
    // Four more bytes for the two quotes, the carriage return and the line feed.
    out.reserve(text.size() + 4);
    out += '"';
    // The reader ends a text at the next double quote and knows no escape, so one inside would cut
    // the record short.
    for (char c : text) out += c == '"' ? '\'' : c;
    out += '"';
    out += lineEnd;
    return out;
}

std::string numberRecord(int n) { return std::to_string(n) + std::string(lineEnd); }

std::string boolRecord(bool b) { return (b ? "#TRUE#" : "#FALSE#") + std::string(lineEnd); }

void RecordWriter::text(std::string_view utf8, const std::string& what) {
    if (utf8.find('"') != std::string_view::npos) addOnce(quoted_, what);
    // Made valid first, so that both forms start from the same text.
    const std::string whole = core::validUtf8(utf8);
    const core::CodePage::Encoded held = cp_.fromUtf8(whole);
    // Both forms are kept up because a later text may be the first with a character the code page
    // lacks.
    codePage_ += textRecord(held.bytes);
    utf8_ += textRecord(whole);
    if (held.unheld.empty()) return;
    addOnce(unheldIn_, what);
    for (const char32_t c : held.unheld)
        if (unheld_.find(c) == std::u32string::npos) unheld_ += c;
}

// The same bytes go into both forms, whatever their encoding; they are meant for the nextText
// without a code page.
void RecordWriter::bytes(std::string_view text) {
    const std::string record = textRecord(text);
    codePage_ += record;
    utf8_ += record;
}

void RecordWriter::number(int n) {
    codePage_ += numberRecord(n);
    utf8_ += numberRecord(n);
}

void RecordWriter::boolean(bool b) {
    codePage_ += boolRecord(b);
    utf8_ += boolRecord(b);
}

std::string RecordWriter::file() const {
    // The mark at the front is what tells RecordFile::start, on reading, that the texts are UTF-8.
    return utf8() ? std::string(utf8Mark) + utf8_ : codePage_;
}

std::string RecordWriter::saved(const std::string& what, const std::string& path,
                                const std::string& more) const {
    std::vector<std::string> why;
    if (utf8()) {
        std::u32string named;
        for (std::size_t i = 0; i < unheld_.size() && i < namedCharactersMax; ++i) {
            if (i > 0) named += U' ';
            named += unheld_[i];
        }
        std::string chars = core::encodeUtf8(named);
        // With 15 such characters, 12 are shown, followed by " and 3 more".
        if (unheld_.size() > namedCharactersMax)
            chars += " and " + std::to_string(unheld_.size() - namedCharactersMax) + " more";
        why.push_back("the " + cp_.name() + " code page cannot hold " + chars + " of " +
                      listed(unheldIn_));
    }
    if (!quoted_.empty())
        why.push_back("the double quotes of " + listed(quoted_) +
                      " became apostrophes, as the file cannot hold a double quote");
    std::string out = what + (utf8() ? " saved as UTF-8 to " : " saved to ") + path + more;
    // The first reason follows a colon, a further one a semicolon.
    for (std::size_t i = 0; i < why.size(); ++i) out += (i == 0 ? ": " : "; ") + why[i];
    return out + ".";
}

bool writeRecordFile(platform::FileSystem& files, const std::string& path, std::string_view bytes) {
    auto out = files.createForWritingThroughLink(path);
    if (!out) return false;
    // 150000 bytes go out as 65536, 65536 and 18928. Empty bytes skip the loop and still commit an
    // empty file.
    for (std::size_t at = 0; at < bytes.size(); at += writeChunkBytes) {
        if (!out->write(bytes.substr(at, writeChunkBytes))) {
            // A file written only in part is never committed; callers count on the old one
            // staying.
            out->discard();
            return false;
        }
    }
    return out->commit();
}

void RecordFile::start() {
    started_ = true;
    // The mark may come in pieces, however the reader cuts the file.
    while (buffer_.size() < utf8Mark.size() && !ended_) {
        // The end is turned into an empty chunk, so that only a failed read gives no value and
        // sets failed_.
        auto chunk = in_.atEnd() ? std::optional<std::string>(std::string()) : in_.read(chunkBytes);
        if (!chunk || chunk->empty()) {
            ended_ = true;
            failed_ = !chunk.has_value();
            break;
        }
        buffer_ += *chunk;
    }
    if (std::string_view(buffer_).starts_with(utf8Mark)) {
        utf8_ = true;
        // The mark is stepped over so that it does not become part of the first record.
        pos_ = utf8Mark.size();
    }
}

int RecordFile::peek() {
    if (!started_) start();
    // Without the cast, a byte from 128 up could be negative where char is signed and be taken for
    // the end.
    if (pos_ < buffer_.size()) return static_cast<unsigned char>(buffer_[pos_]);
    if (ended_) return -1;
    // Only one chunk is held at a time, so no position in the buffer may be kept across a peek.
    buffer_.clear();
    pos_ = 0;
    // An empty chunk before the reader says it is at its end is read again, never looped on.
    auto chunk = in_.atEnd() ? std::optional<std::string>(std::string()) : in_.read(chunkBytes);
    if (!chunk || chunk->empty()) {
        ended_ = true;
        failed_ = !chunk.has_value();
        return -1;
    }
    buffer_ = std::move(*chunk);
    return static_cast<unsigned char>(buffer_[pos_]);
}

bool RecordFile::atEnd() { return peek() < 0; }

void RecordFile::skipLineEnd() {
    const int c = peek();
    if (c == ',' || c == '\n') {
        ++pos_;
    } else if (c == '\r') {
        ++pos_;
        // The pair may be split between two chunks; peek fetches the next one, and the line feed
        // does not become an empty record.
        if (peek() == '\n') ++pos_;
    }
}

std::optional<Record> RecordFile::next() {
    while (isBlank(peek())) ++pos_;
    // Blanks alone at the end are no record, while an empty line gives a record with empty text.
    if (peek() < 0) return std::nullopt;
    Record r;
    if (peek() == '"') {
        r.quoted = true;
        ++pos_;
        // Within the quotes, commas and line ends belong to the text. A file that ends before the
        // closing quote gives no record.
        for (int c = peek(); c != '"'; c = peek()) {
            if (c < 0 || r.text.size() >= recordBytesMax) return std::nullopt;
            r.text += static_cast<char>(c);
            ++pos_;
        }
        // Past the closing quote; what stands between it and the next separator is dropped.
        ++pos_;
        while (!endsBare(peek())) ++pos_;
    } else {
        for (int c = peek(); !endsBare(c); c = peek()) {
            if (r.text.size() >= recordBytesMax) return std::nullopt;
            r.text += static_cast<char>(c);
            ++pos_;
        }
        while (!r.text.empty() && isBlank(r.text.back())) r.text.pop_back();
    }
    // A failed read looks like the end to the loops above, so a value cut off by it is refused
    // here.
    if (failed_) return std::nullopt;
    // Taken along with the record so that atEnd is true after the last one; otherwise loops that
    // run until atEnd would meet one more, empty record.
    skipLineEnd();
    return r;
}

std::optional<std::string> RecordFile::nextText() {
    auto r = next();
    if (!r) return std::nullopt;
    return std::move(r->text);
}

std::optional<std::string> RecordFile::nextText(const core::CodePage& cp) {
    auto text = nextText();
    if (!text) return std::nullopt;
    // utf8_ is settled by the first peek, so it may be looked at only after the text has been
    // read.
    return utf8_ ? core::validUtf8(*text) : cp.toUtf8(*text);
}

std::optional<int> RecordFile::nextNumber() {
    auto r = next();
    if (!r) return std::nullopt;
    // Quotes are not looked at here, unlike in nextBool: a number in quotes is parsed as well.
    return core::parseStrict16(r->text);
}

std::optional<bool> RecordFile::nextBool() {
    auto r = next();
    if (!r || r->quoted) return std::nullopt;
    if (r->text == "#TRUE#") return true;
    if (r->text == "#FALSE#") return false;
    return std::nullopt;
}

}  // namespace qb::records
