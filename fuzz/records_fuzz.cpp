// The record files: preferences.cfg, favorites.cfg and the saved logs. The first byte of the
// input picks what the rest is:
//   0  a record file, read in pieces of (next byte + 1) bytes and in whole chunks: the same
//      records either way, none longer than recordBytesMax, never more records than bytes
//   1  values written as records and read back, one per run of bytes up to a 0xFF: the first
//      byte of a run picks a text (the rest of the run), a number (the next two bytes) or a
//      flag; each reads back as written, a text's double quotes as apostrophes. The texts,
//      made valid UTF-8, written as the node writes its own: in the code page while they all
//      fit it, as UTF-8 otherwise, read back the same either way
//   2  preferences.cfg, a 0xFF, then favorites.cfg, in a node's folder when it starts: the
//      node comes up with every setting in its range, its favourites in pairs, and the
//      preferences it then holds load again whole, with nothing written
// Every record file is written by this program, but any other program, or a damaged disk,
// may have put anything there.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/expect.h"
#include "fuzz/fuzzhost.h"
#include "records/favorites.h"
#include "records/preferences.h"
#include "records/recordfile.h"
#include "sim/platform/simclock.h"
#include "sim/platform/simnetwork.h"
#include "sim/platform/simscheduler.h"
#include "sim/platform/simtimers.h"

namespace {

using qb::fuzz::expect;
using qb::records::Record;
using qb::records::RecordFile;

// A file that hands out at most pieceBytes at a time, however much is asked for.
class PieceReader : public qb::platform::FileReader {
public:
    PieceReader(std::string_view bytes, std::size_t pieceBytes)
        : bytes_(bytes), pieceBytes_(pieceBytes) {}
    bool atEnd() override { return bytes_.empty(); }
    std::optional<std::string> read(std::size_t maxBytes) override {
        const std::string piece(bytes_.substr(0, std::min(maxBytes, pieceBytes_)));
        bytes_.remove_prefix(piece.size());
        return piece;
    }

private:
    std::string_view bytes_;
    std::size_t pieceBytes_;
};

std::vector<Record> readAll(std::string_view bytes, std::size_t pieceBytes) {
    PieceReader reader(bytes, pieceBytes);
    RecordFile in(reader);
    std::vector<Record> records;
    while (auto r = in.next()) {
        expect(r->text.size() <= RecordFile::recordBytesMax, "a record within recordBytesMax");
        records.push_back(std::move(*r));
        expect(records.size() <= bytes.size(), "every record takes at least one byte");
    }
    return records;
}

void readInPieces(std::string_view input) {
    const std::size_t piece = input.empty() ? 1 : static_cast<unsigned char>(input[0]) + 1;
    if (!input.empty()) input.remove_prefix(1);
    expect(readAll(input, piece) == readAll(input, RecordFile::chunkBytes),
           "the same records however the file is read");
}

std::vector<std::string_view> runs(std::string_view input) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto end = input.find('\xff');
        out.push_back(input.substr(0, end));
        if (end == std::string_view::npos) return out;
        input.remove_prefix(end + 1);
    }
}

enum class Kind { Text, Number, Flag };
struct Value {
    Kind kind;
    std::string text;
    int number;
};

void nodeTexts(const std::vector<Value>& values) {
    const qb::core::CodePage cp;
    qb::records::RecordWriter out(cp);
    std::vector<std::string> texts;
    for (const auto& v : values) {
        if (v.kind != Kind::Text) continue;
        texts.push_back(qb::core::validUtf8(v.text));
        out.text(texts.back(), "a text");
    }
    const std::string file = out.file();
    PieceReader reader(file, 1 + file.size() % 7);
    RecordFile in(reader);
    for (const auto& t : texts) expect(in.nextText(cp) == t, "a node's text reads back whole");
    expect(in.atEnd(), "nothing after the last text");
    expect(in.utf8() == out.utf8(), "a file is read as it was written");
}

void roundTrip(std::string_view input) {
    std::vector<Value> values;
    std::string file;
    for (std::string_view run : runs(input)) {
        if (run.empty()) continue;
        const auto b = static_cast<unsigned char>(run[0]);
        run.remove_prefix(1);
        if (b % 3 == 0) {
            std::string text(run);
            file += qb::records::textRecord(text);
            for (char& c : text)
                if (c == '"') c = '\'';
            values.push_back({Kind::Text, text, 0});
        } else if (b % 3 == 1) {
            int n = 0;
            for (std::size_t i = 0; i < 2 && i < run.size(); ++i)
                n = n * 256 + static_cast<unsigned char>(run[i]);
            n -= 32768;
            file += qb::records::numberRecord(n);
            values.push_back({Kind::Number, "", n});
        } else {
            file += qb::records::boolRecord(b & 8);
            values.push_back({Kind::Flag, "", (b & 8) != 0});
        }
    }
    PieceReader reader(file, RecordFile::chunkBytes);
    RecordFile in(reader);
    for (const auto& v : values) {
        switch (v.kind) {
            case Kind::Text:
                expect(in.nextText() == v.text, "a text reads back as written");
                break;
            case Kind::Number:
                expect(in.nextNumber() == v.number, "a number reads back as written");
                break;
            case Kind::Flag:
                expect(in.nextBool() == (v.number != 0), "a flag reads back as written");
                break;
        }
    }
    expect(in.atEnd(), "nothing after the last record");
    nodeTexts(values);
}

void startUp(std::string_view input) {
    qb::sim::SimClock clock;
    qb::sim::SimScheduler scheduler(clock);
    qb::sim::SimNetwork network(scheduler, 1);
    qb::sim::SimTimers timers(scheduler);
    const auto end = input.find('\xff');
    std::map<std::string, std::string> app = {
        {qb::records::preferencesFileName, std::string(input.substr(0, end))}};
    if (end != std::string_view::npos)
        app[qb::records::favoritesFileName] = std::string(input.substr(end + 1));
    qb::fuzz::FuzzHost host(network, timers, clock, scheduler, "10.0.0.1", "Ann", {}, app);

    const auto& f = host.form();
    for (int box : {f.ChkTransfers.get(), f.ChkIPs.get(), f.ChkTime.get(), f.ChkUpload.get()})
        expect(box >= 0 && box <= 2, "a check box holds 0, 1 or 2");
    expect(f.optShare.get() >= -1 && f.optShare.get() <= 1, "the share option is one of two");
    expect(f.txtName.get().find(',') == std::string::npos, "the name holds no comma");
    expect(host.st().connectionPort != 0, "a port of 0 becomes the default");
    const auto& c = host.node->frmConnect();
    expect(c.lstFavName.count() == c.lstFavIP.count() &&
               c.lstConnections.count() == c.lstFavName.count(),
           "favourites come in pairs");

    const std::size_t saves = host.files.writesCommitted().size();
    host.node->cmdLoadPreferences_Click();
    expect(host.files.writesCommitted().size() == saves,
           "the preferences a node holds load again whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    const auto mode = static_cast<unsigned char>(input[0]) % 3;
    input.remove_prefix(1);
    if (mode == 0) readInPieces(input);
    if (mode == 1) roundTrip(input);
    if (mode == 2) startUp(input);
    return 0;
}
