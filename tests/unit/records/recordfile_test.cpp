// The record format shared by the preferences, the favourites and the saved logs.

#include "records/recordfile.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qb::records {

// Checks the records in both directions. For reading, StringReader hands bytes to RecordFile in
// small pieces, and next, nextText, nextNumber and nextBool give nullopt for what they cannot read
// or convert. For writing, textRecord, numberRecord and boolRecord make the bytes, and
// writeRecordFile saves them through MemoryFiles, which can fail at a chosen step. PrintTo lets a
// failed comparison show a record's kind and text; it stands outside the unnamed namespace because
// gtest finds it by argument-dependent lookup beside Record.
void PrintTo(const Record& r, std::ostream* os) {
    *os << (r.quoted ? "quoted " : "bare ") << ::testing::PrintToString(r.text);
}

namespace {

using namespace std::string_literals;

// A file's bytes handed out in pieces of at most pieceBytes, so that every record boundary
// falls between two reads once; a read at failAt (a byte position) fails.
class StringReader : public platform::FileReader {
public:
    StringReader(std::string bytes, std::size_t pieceBytes,
                 std::optional<std::size_t> failAt = std::nullopt)
        : bytes_(std::move(bytes)), piece_(pieceBytes), failAt_(failAt) {}
    bool atEnd() override { return pos_ >= bytes_.size(); }
    std::optional<std::string> read(std::size_t maxBytes) override {
        // The test is on where a read begins, so one that starts before failAt may still run past
        // it. At the end of the bytes a read gives an empty string, not a failure.
        if (failAt_ && pos_ >= *failAt_) return std::nullopt;
        const std::size_t n = std::min({maxBytes, piece_, bytes_.size() - pos_});
        std::string out = bytes_.substr(pos_, n);
        pos_ += n;
        return out;
    }

private:
    std::string bytes_;
    // Must be above 0: a piece of 0 bytes would never move pos_ forward.
    std::size_t piece_;
    std::optional<std::size_t> failAt_;
    std::size_t pos_ = 0;
};

// Every record of the bytes, then whether the reading ended at the file's end (true) or on
// a record that could not be read (false).
std::pair<std::vector<Record>, bool> readAll(const std::string& bytes, std::size_t piece) {
    // Declared before file, which goes on reading from it, so that it outlives it.
    StringReader in(bytes, piece);
    RecordFile file(in);
    std::vector<Record> out;
    while (!file.atEnd()) {
        auto r = file.next();
        // The records read so far go back together with the false, so a case can check what came
        // before the bad one.
        if (!r) return {out, false};
        out.push_back(std::move(*r));
    }
    return {out, true};
}

Record q(std::string text) { return {std::move(text), true}; }
Record b(std::string text) { return {std::move(text), false}; }

TEST(RecordWriter, WritesEachKindOnALineOfItsOwn) {
    EXPECT_EQ(textRecord("Newbie"), "\"Newbie\"\r\n");
    EXPECT_EQ(textRecord(""), "\"\"\r\n");
    EXPECT_EQ(textRecord("a,b\tc\r\nd"), "\"a,b\tc\r\nd\"\r\n");
    // A double quote would end the text on reading, so it is written as a single one. Such a text
    // does not come back as it was, unlike the ones with commas, TABs or line ends.
    EXPECT_EQ(textRecord("say \"hi\""), "\"say 'hi'\"\r\n");
    EXPECT_EQ(numberRecord(0), "0\r\n");
    EXPECT_EQ(numberRecord(2001), "2001\r\n");
    // The lowest number the reader takes back; -32769 is refused there.
    EXPECT_EQ(numberRecord(-32768), "-32768\r\n");
    EXPECT_EQ(boolRecord(true), "#TRUE#\r\n");
    EXPECT_EQ(boolRecord(false), "#FALSE#\r\n");
}

TEST(RecordReader, ReadsRecordsTheWayTheyAreWrittenAndByHand) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Record> records;
        bool whole;
    };
    // An empty line is a bare record with no text. Anything between a closing quote and the next
    // comma or line end is dropped. Blanks after the last line are not yet the file's end, so one
    // more record is tried and fails: "a" is kept, but whole is false.
    const std::vector<Case> cases = {
        {"the empty file", "", {}, true},
        {"texts and numbers",
         "\"Newbie\"\r\n0\r\n#TRUE#\r\n",
         {q("Newbie"), b("0"), b("#TRUE#")},
         true},
        {"an empty text", "\"\"\r\n", {q("")}, true},
        {"a text over lines", "\"Hi\r\nall\r\n\"\r\n1\r\n", {q("Hi\r\nall\r\n"), b("1")}, true},
        {"commas and TABs inside quotes", "\"a,b\tc\"\r\n", {q("a,b\tc")}, true},
        {"blanks before a record", "  \t\"a\"\r\n   7\r\n", {q("a"), b("7")}, true},
        {"blanks after a bare record", "7  \r\n", {b("7")}, true},
        {"bare records end at a comma", "1,2,  x\r\n", {b("1"), b("2"), b("x")}, true},
        {"quoted records end at a comma", "\"a\", \"b\"\r\n", {q("a"), q("b")}, true},
        {"what follows a closing quote", "\"a\"junk\r\n\"b\"\r\n", {q("a"), q("b")}, true},
        {"an empty line", "\r\n\"a\"\r\n", {b(""), q("a")}, true},
        {"LF alone", "\"a\"\n5\n", {q("a"), b("5")}, true},
        {"CR alone", "\"a\"\r5\r", {q("a"), b("5")}, true},
        {"no line end at the end", "\"a\"\r\n\"b\"", {q("a"), q("b")}, true},
        {"bytes of every kind",
         "\"\xff\x01\x80\"\r\n"s + "\"nul\0in\"\r\n"s,
         {q("\xff\x01\x80"), q("nul\0in"s)},
         true},
        {"a quote never closed", "\"a\"\r\n\"open\r\nto the end", {q("a")}, false},
        {"blanks after the last line", "\"a\"\r\n   ", {q("a")}, false},
    };
    for (const auto& c : cases) {
        // Pieces of 1 part CR from LF, and the LF arriving alone must not count as an empty line.
        // Pieces of chunkBytes give these short files in one read.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, RecordFile::chunkBytes}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const auto [records, whole] = readAll(c.bytes, piece);
            EXPECT_EQ(records, c.records);
            EXPECT_EQ(whole, c.whole);
        }
    }
}

TEST(RecordReader, ConvertsNumbersAndTruthStrictly) {
    struct Case {
        std::string bytes;
        std::optional<int> number;
        std::optional<bool> truth;
    };
    // The range is -32768 to 32767, with the values just outside refused. A plus sign, a fraction
    // or trailing letters spoil the whole record instead of giving its first digits. Quotes do not
    // matter to a number, so "7" is 7, but a quoted #TRUE# is a text and no truth value, and the
    // tokens must be in capitals.
    const std::vector<Case> cases = {
        {"0\r\n", 0, std::nullopt},
        {"2001\r\n", 2001, std::nullopt},
        {"-5\r\n", -5, std::nullopt},
        {"  32767 \r\n", 32767, std::nullopt},
        {"32768\r\n", std::nullopt, std::nullopt},
        {"-32769\r\n", std::nullopt, std::nullopt},
        {"+1\r\n", std::nullopt, std::nullopt},
        {"1.5\r\n", std::nullopt, std::nullopt},
        {"12abc\r\n", std::nullopt, std::nullopt},
        {"\r\n", std::nullopt, std::nullopt},
        {"\"7\"\r\n", 7, std::nullopt},
        {"#TRUE#\r\n", std::nullopt, true},
        {"#FALSE#\r\n", std::nullopt, false},
        {"\"#TRUE#\"\r\n", std::nullopt, std::nullopt},
        {"#true#\r\n", std::nullopt, std::nullopt},
        {"True\r\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        StringReader forNumber(c.bytes, 2);
        EXPECT_EQ(RecordFile(forNumber).nextNumber(), c.number);
        // A second reader is needed because the number conversion has already used up the record,
        // and a reader cannot go back.
        StringReader forTruth(c.bytes, 2);
        EXPECT_EQ(RecordFile(forTruth).nextBool(), c.truth);
    }
}

TEST(RecordReader, GivesBackWhatTheWriterWrote) {
    // Texts that could be taken for something else: blanks at the edges, a #TRUE# that must stay
    // text, a line end alone. The s suffix keeps the part behind the NUL, which a plain literal
    // would lose, and the last text is longer than one chunk.
    const std::vector<std::string> texts = {
        "",
        "plain",
        "a, b, c",
        "tab\there",
        "two\r\nlines\r\n",
        "\r\n",
        "  blanks  ",
        "#TRUE#",
        "\xc3\xa9t\xc3\xa9",
        "x\0y"s,
        std::string(RecordFile::chunkBytes + 10, 'z'),
    };
    std::string bytes;
    // The -1 behind each text shows that the text ended in the right place; leftover bytes would
    // spoil the number.
    for (const auto& t : texts) bytes += textRecord(t) + numberRecord(-1);
    StringReader in(bytes, 5);
    RecordFile file(in);
    for (const auto& t : texts) {
        EXPECT_EQ(file.nextText(), t);
        EXPECT_EQ(file.nextNumber(), -1);
    }
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.nextText(), std::nullopt) << "a record past the end";
}

TEST(RecordReader, AFailedReadEndsTheRecordsThere) {
    const std::string bytes = "\"first\"\r\n\"second\"\r\n";
    // Reads begin at 0, 4, 8 and 12, and the one at 12 fails. By then the 9 bytes of the first
    // record and 3 of the second have arrived.
    StringReader in(bytes, 4, 12);
    RecordFile file(in);
    EXPECT_EQ(file.nextText(), "first");
    EXPECT_EQ(file.nextText(), std::nullopt);
    // The failure lasts: a further call must not make a record from the bytes that did arrive.
    EXPECT_EQ(file.nextText(), std::nullopt);
}

TEST(RecordReader, ARecordBeyondItsLimitIsNoRecord) {
    for (const char* open : {"\"", ""}) {
        SCOPED_TRACE(open);
        // One byte over the limit. In the quoted case the text is properly closed, so its length
        // alone makes it no record.
        StringReader in(open + std::string(RecordFile::recordBytesMax + 1, 'a') + "\"\r\n",
                        RecordFile::chunkBytes);
        EXPECT_EQ(RecordFile(in).next(), std::nullopt);
    }
}

// A folder in memory whose writes can fail at any step.
class MemoryFiles : public platform::FileSystem {
public:
    // The step of a save that fails: opening the writer, a later write, or the final commit.
    enum class Fault { None, Create, Write, Commit };
    Fault fault = Fault::None;
    std::map<std::string, std::string> files;

    std::vector<std::string> listFiles(const std::string&) override { return {}; }
    std::unique_ptr<platform::FileReader> openForReading(const std::string&) override {
        return nullptr;
    }
    std::unique_ptr<platform::FileWriter> createForWriting(const std::string& path) override {
        if (fault == Fault::Create) return nullptr;
        return std::make_unique<Writer>(*this, path);
    }
    bool folderExists(const std::string&) override { return true; }
    std::string currentFolder() override { return "/"; }
    bool entryExists(const std::string& path) override { return files.count(path) != 0; }
    // The records are saved over their old copies only.
    std::unique_ptr<platform::FileWriter> createNewForWriting(const std::string&) override {
        return nullptr;
    }

private:
    class Writer : public platform::FileWriter {
    public:
        Writer(MemoryFiles& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
        bool write(std::string_view bytes) override {
            // The first write succeeds and the next one fails, so a save breaks off with part of
            // its bytes handed over. Data that went out in a single write would never meet this
            // fault.
            if (fs_.fault == Fault::Write && !pending_.empty()) return false;
            pending_ += bytes;
            return true;
        }
        bool commit() override {
            if (fs_.fault == Fault::Commit) return false;
            // The only place where a save touches files; up to here the bytes wait in pending_ and
            // the old copy stands.
            fs_.files[path_] = pending_;
            return true;
        }
        void discard() override { pending_.clear(); }

    private:
        // The writer refers back to the folder that made it, so the folder must outlive it.
        MemoryFiles& fs_;
        std::string path_;
        std::string pending_;
    };
};

TEST(RecordFileWrite, ASaveThatFailsAnywhereLeavesTheOldFile) {
    // Big enough to go out in more than one write.
    const std::string bytes(200'000, 'x');
    for (auto fault :
         {MemoryFiles::Fault::Create, MemoryFiles::Fault::Write, MemoryFiles::Fault::Commit}) {
        SCOPED_TRACE(static_cast<int>(fault));
        MemoryFiles fs;
        // Old content is put in place so that a lost or half-replaced file can be told from one
        // left alone.
        fs.files["/app/preferences.cfg"] = "old";
        fs.fault = fault;
        EXPECT_FALSE(writeRecordFile(fs, "/app/preferences.cfg", bytes));
        EXPECT_EQ(fs.files["/app/preferences.cfg"], "old");
    }
    // The same bytes without a fault: this shows that the refusals above come from the faults and
    // not from the size.
    MemoryFiles fs;
    EXPECT_TRUE(writeRecordFile(fs, "/app/preferences.cfg", bytes));
    EXPECT_EQ(fs.files["/app/preferences.cfg"], bytes);
}

}  // namespace
}  // namespace qb::records
