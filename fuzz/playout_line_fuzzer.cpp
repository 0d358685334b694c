// kem-rds-ctl listen's lines on any bytes (ctl/playout_line.h): the reader, fed in any pieces
// ended by any datagram ends and cut-offs, gives the bytes' lines as a reader fed byte by byte
// does, each one line of at most 512 bytes or a line too long given once; the parser answers each
// line as the encoders answer ('+' a title command whose value the rule for text from outside
// takes, '-' one whose value it refuses, '!' anything else), reads names in any case with or
// without a leading '*', gives titles in UTF-8, and loses no artist, title or text it took: each
// comes out in one item, in the order taken.
//
// Input: a first byte chooses the code page of values that are not UTF-8 (% 4). Then pieces, to
// the end: a control byte, its low 6 bits the piece's length (0-63) and its top 2 bits what
// follows the piece: 0 nothing, 1 the datagram's end (finish), 2 a cut-off datagram (abandon),
// 3 a while without a partner (the parser's flush); then the piece's bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "fuzz_input.h"
#include "incoming_text.h"
#include "playout_line.h"

namespace {

using kem::fuzz::fail;
using kem::fuzz::FuzzInput;
using kem::fuzz::printable;
using namespace kem::ctl;

constexpr std::array<const char*, 4> kCodePages{"CP1251", "CP1252", "KOI8-R", "ISO-8859-5"};
constexpr std::size_t kPieceLengthBits = 0x3F;

enum class After : std::uint8_t { Nothing, Finish, Abandon, Flush };

using Lines = std::vector<PlayoutLineReader::Line>;

// The lines the header promises from the bytes: each run of bytes between line ends, a datagram's
// end and a cut-off, when 1 to 512 bytes long; a longer one given as too long once, as its 513th
// byte comes; the run a cut-off ends given as too long, unless given so already.
class ReferenceLines {
public:
    void feed(std::string_view bytes) {
        for (const char c : bytes) {
            if (c == '\r' || c == '\n') {
                end();
            } else if (++length_ == kMaxPlayoutLine + 1) {
                lines.push_back({{}, true});
            } else if (length_ <= kMaxPlayoutLine) {
                run_ += c;
            }
        }
    }
    void end() {
        if (length_ >= 1 && length_ <= kMaxPlayoutLine)
            lines.push_back({run_, false});
        run_.clear();
        length_ = 0;
    }
    void cutOff() {
        if (length_ <= kMaxPlayoutLine)
            lines.push_back({{}, true});
        run_.clear();
        length_ = 0;
    }

    Lines lines;

private:
    std::string run_;
    std::size_t length_ = 0;
};

bool sameLines(const Lines& a, const Lines& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].tooLong != b[i].tooLong)
            return false;
    }
    return true;
}

enum class Field : std::uint8_t { Text, Artist, Title };

// The names playout systems send for the output text, and ARTIST and TITLE apart.
std::optional<Field> fieldOf(std::string_view name) {
    std::string upper(name);
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    for (const char* text : {"TEXT", "RT", "RT1", "DPS", "DPS1"}) {
        if (upper == text)
            return Field::Text;
    }
    if (upper == "ARTIST")
        return Field::Artist;
    if (upper == "TITLE")
        return Field::Title;
    return std::nullopt;
}

// The same command with the name's letters in the other case, and a leading '*' added or taken
// away.
std::string otherSpelling(std::string_view line) {
    std::string out(line);
    const std::size_t equals = out.find('=');
    for (std::size_t i = 0; i < std::min(equals, out.size()); ++i) {
        char& c = out[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (!out.starts_with('*'))
        return "*" + out;
    if (out.size() > 1 && out[1] != '*')
        return out.substr(1);
    return out;
}

struct Taken {
    std::vector<std::string> texts;
    std::vector<std::string> artists;
    std::vector<std::string> titles;
};

class ParserCheck {
public:
    explicit ParserCheck(std::string codePage)
        : codePage_(codePage),
          parser_(kem::encoder::TextReading{std::nullopt, codePage}),
          otherParser_(kem::encoder::TextReading{std::nullopt, std::move(codePage)}) {}

    void take(const std::string& line) {
        const PlayoutParser::Result result = parser_.take(line);
        const PlayoutParser::Result other = otherParser_.take(otherSpelling(line));
        if (result.answer != other.answer || result.items != other.items)
            fail("the name's case or a leading '*' changes what " + printable(line) + " does");

        const std::string_view command =
            std::string_view(line).substr(line.starts_with('*') ? 1 : 0);
        const std::size_t equals = command.find('=');
        const std::optional<Field> field =
            equals == std::string_view::npos ? std::nullopt : fieldOf(command.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : command.substr(equals + 1);
        // A value is taken as the rule for text from outside takes it.
        const kem::encoder::IncomingText incoming =
            kem::encoder::incomingTitle(value, kem::encoder::TextReading{std::nullopt, codePage_});
        const PlayoutAnswer expected = !field              ? PlayoutAnswer::Unknown
                                       : !incoming.taken() ? PlayoutAnswer::BadValue
                                                           : PlayoutAnswer::Done;
        if (result.answer != expected)
            fail("the answer to " + printable(line) + " is " +
                 std::string(1, static_cast<char>(result.answer)));
        if (result.answer != PlayoutAnswer::Done && !result.items.empty())
            fail("items from a line not done: " + printable(line));
        if (result.answer == PlayoutAnswer::Done) {
            const std::string& utf8 = incoming.utf8;
            (*field == Field::Text     ? taken_.texts
             : *field == Field::Artist ? taken_.artists
                                       : taken_.titles)
                .push_back(utf8);
        }
        for (const PlayoutItem& item : result.items)
            given(item);
    }

    void flush() {
        const std::optional<PlayoutItem> item = parser_.flush();
        if (otherParser_.flush() != item)
            fail("two parsers that took the same commands flush apart");
        if (parser_.waiting())
            fail("the parser waits after a flush");
        if (item)
            given(*item);
    }

    void checkNothingLost() {
        flush();
        if (givenTaken_.texts != taken_.texts || givenTaken_.artists != taken_.artists ||
            givenTaken_.titles != taken_.titles)
            fail("the items are not the texts, artists and titles taken, in order");
    }

private:
    void given(const PlayoutItem& item) {
        if (!kem::codepage::isUtf8(item.text))
            fail("an item's text is not UTF-8: " + printable(item.text));
        if (!item.artist && !item.title) {
            givenTaken_.texts.push_back(item.text);
            return;
        }
        const std::string joined = !item.artist  ? *item.title
                                   : !item.title ? *item.artist
                                                 : *item.artist + " - " + *item.title;
        if (item.text != joined)
            fail("an item's text is not its artist and title: " + printable(item.text));
        if (item.artist)
            givenTaken_.artists.push_back(*item.artist);
        if (item.title)
            givenTaken_.titles.push_back(*item.title);
    }

    std::string codePage_;
    PlayoutParser parser_;
    PlayoutParser otherParser_;
    Taken taken_;
    Taken givenTaken_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    ParserCheck parser(kCodePages[in.byte() % kCodePages.size()]);
    PlayoutLineReader reader;
    PlayoutLineReader byteReader;
    ReferenceLines reference;
    Lines lines;
    Lines byteLines;
    const auto take = [&](const PlayoutLineReader::Line& line) { lines.push_back(line); };
    const auto takeByte = [&](const PlayoutLineReader::Line& line) { byteLines.push_back(line); };

    while (!in.empty()) {
        const std::uint8_t control = in.byte();
        const std::string_view piece = in.bytes(control & kPieceLengthBits);
        const auto after = static_cast<After>(control >> 6);
        const std::size_t from = lines.size();
        reader.feed(piece, take);
        reference.feed(piece);
        for (const char c : piece)
            byteReader.feed(std::string_view(&c, 1), takeByte);
        if (after == After::Finish) {
            reader.finish(take);
            byteReader.finish(takeByte);
            reference.end();
        } else if (after == After::Abandon) {
            reader.abandon(take);
            byteReader.abandon(takeByte);
            reference.cutOff();
        }
        if (!sameLines(lines, byteLines))
            fail("the reader gives other lines fed in pieces than byte by byte");
        if (!sameLines(lines, reference.lines))
            fail("the reader gives other lines than the bytes hold");
        for (std::size_t i = from; i < lines.size(); ++i) {
            const PlayoutLineReader::Line& line = lines[i];
            if (line.tooLong ? !line.text.empty()
                             : line.text.empty() || line.text.size() > kMaxPlayoutLine ||
                                   line.text.find_first_of("\r\n") != std::string::npos)
                fail("a line that is not one line of 1 to 512 bytes: " + printable(line.text));
            if (!line.tooLong)
                parser.take(line.text);
        }
        if (after == After::Flush)
            parser.flush();
    }
    parser.checkNothingLost();
    return 0;
}
