// The rule for text from outside: a title file, standard input, a playout system's value.
#include "incoming_text.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using kem::encoder::forcedReading;
using kem::encoder::IncomingOutcome;
using kem::encoder::TextEncoding;
using kem::encoder::TextReading;

const std::string kTitle = "Новости - Радио Маяк";
// The title as Windows writes it on a Russian PC ("ANSI") and as UTF-16 without its mark.
const std::string kTitleCp1251 =
    "\xCD\xEE\xE2\xEE\xF1\xF2\xE8 - \xD0\xE0\xE4\xE8\xEE \xCC\xE0\xFF\xEA";

std::string utf16(const std::u16string& text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// What a binary file or one caught half-written starts with.
std::string randomBytes(std::size_t count) {
    std::mt19937 generator(20270104);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(byte(generator));
    return bytes;
}

struct TitleCase {
    const char* name;
    std::string bytes;
    const char* forced;  // --encoding; nullptr: found
    IncomingOutcome outcome;
    std::string title;  // taken: in UTF-8
};

void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.name;
}

class IncomingTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(IncomingTitleTest, DecodesTheFirstLineAndRefusesWhatIsNoTitle) {
    const TitleCase& c = GetParam();
    TextReading reading{std::nullopt, "CP1251"};
    if (c.forced) {
        const auto forced = forcedReading(c.forced, "CP1251");
        ASSERT_TRUE(forced) << c.forced;
        reading = *forced;
    }
    const kem::encoder::IncomingText text = kem::encoder::incomingTitle(c.bytes, reading);
    EXPECT_EQ(text.outcome, c.outcome);
    EXPECT_EQ(text.utf8, c.title);
}

const TitleCase kTitleCases[] = {
    {"Utf8", kTitle + "\nnext", nullptr, IncomingOutcome::Taken, kTitle},
    {"Utf8WithMark", "\xEF\xBB\xBF" + kTitle + "\r\n", nullptr, IncomingOutcome::Taken, kTitle},
    {"Utf16LeWithMark", utf16(u"\uFEFFНовости - Радио Маяк\r\nnext", false), nullptr,
     IncomingOutcome::Taken, kTitle},
    {"Utf16BeWithMark", utf16(u"\uFEFFНовости - Радио Маяк\nnext", true), nullptr,
     IncomingOutcome::Taken, kTitle},
    // A line end's zero bytes fall in the high half of UTF-16's units.
    {"Utf16LeByItsZeros", utf16(u"Новости - Радио Маяк\r\n", false), nullptr,
     IncomingOutcome::Taken, kTitle},
    {"CodePage", kTitleCp1251 + "\r\n", nullptr, IncomingOutcome::Taken, kTitle},
    // "Р«" in windows-1251 is well-formed UTF-8 ("Ы"): only the forced code page reads it so.
    {"ForcedCodePage", "\xD0\xAB", "windows-1251", IncomingOutcome::Taken, "Р«"},
    {"FoundUtf8ThatIsCodePage", "\xD0\xAB", nullptr, IncomingOutcome::Taken, "Ы"},
    // Cyrillic only: no zero byte tells UTF-16, the user does.
    {"ForcedUtf16Le", utf16(u"Новости", false), "utf-16le", IncomingOutcome::Taken, "Новости"},
    {"ForcedUtf8WithMark", "\xEF\xBB\xBF" + kTitle, "UTF8", IncomingOutcome::Taken, kTitle},
    {"RandomBytes", randomBytes(300), nullptr, IncomingOutcome::NotText, ""},
    {"ZerosOfAFileHalfWritten", "\0\0\0\0\0\0"s, nullptr, IncomingOutcome::NotText, ""},
    {"ControlCharacters", "\x01\x02\x03\x1B", nullptr, IncomingOutcome::NotText, ""},
    {"ControlCharacterAmongText", "Artist\x07 - Title", nullptr, IncomingOutcome::NotText, ""},
    {"MostlyPrivateUse",
     "\uE000\uE001\uE002"
     "A",
     nullptr, IncomingOutcome::NotText, ""},
    {"SpacesOnly", "     \t  \nnext", nullptr, IncomingOutcome::Blank, ""},
    {"Empty", "", nullptr, IncomingOutcome::Empty, ""},
    {"EmptyFirstLine", "\r\nnext", nullptr, IncomingOutcome::Empty, ""},
    {"MarkAlone", "\xFF\xFE", nullptr, IncomingOutcome::Empty, ""},
    // One broken byte in a UTF-8 title leaves it UTF-8, the byte dropped: read in the code page,
    // the whole title would go on air as "РќРѕРІ...".
    {"Utf8WithOneStrayByte", "Новости\xC0 - Радио Маяк", nullptr, IncomingOutcome::Taken, kTitle},
    {"Utf8CutInItsLastCharacter", "Новости - Радио Ма\xD1", nullptr, IncomingOutcome::Taken,
     "Новости - Радио Ма"},
    {"UndefinedCodePageByteDropped", "Hit\x98 " + kTitleCp1251, nullptr, IncomingOutcome::Taken,
     "Hit " + kTitle},
    {"TabKept", "Artist\tTitle", nullptr, IncomingOutcome::Taken, "Artist\tTitle"},
    {"CarriageReturnEnds", "Artist - Title\rnext", nullptr, IncomingOutcome::Taken,
     "Artist - Title"},
};

INSTANTIATE_TEST_SUITE_P(Lines, IncomingTitleTest, testing::ValuesIn(kTitleCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ForcedReading, NamesTheUnicodeEncodingsAndTheSystemsSingleBytePages) {
    struct Name {
        const char* name;
        TextEncoding encoding;
        const char* codePage;
    };
    for (const Name& known :
         {Name{"utf-8", TextEncoding::Utf8, "CP1251"}, Name{"UTF8", TextEncoding::Utf8, "CP1251"},
          Name{"utf-16LE", TextEncoding::Utf16Le, "CP1251"},
          Name{"Utf16be", TextEncoding::Utf16Be, "CP1251"},
          Name{"windows-1251", TextEncoding::CodePage, "windows-1251"},
          Name{"cp1251", TextEncoding::CodePage, "cp1251"},
          Name{"KOI8-R", TextEncoding::CodePage, "KOI8-R"}}) {
        const auto reading = forcedReading(known.name, "CP1251");
        ASSERT_TRUE(reading) << known.name;
        EXPECT_EQ(reading->forced, known.encoding) << known.name;
        EXPECT_EQ(reading->codePage, known.codePage) << known.name;
    }
    for (const char* unknown : {"", "utf-16", "utf-32", "UTF-7", "windows-9999", "latin"})
        EXPECT_FALSE(forcedReading(unknown, "CP1251")) << unknown;
}

TEST(FirstLineEnd, IsAWholeUnitOfUtf16) {
    const TextReading found{std::nullopt, "CP1251"};
    EXPECT_FALSE(kem::encoder::holdsFirstLineEnd(kTitleCp1251, found));
    EXPECT_TRUE(kem::encoder::holdsFirstLineEnd(kTitleCp1251 + "\n", found));
    const std::string marked = utf16(u"\uFEFFNews\n", false);
    EXPECT_FALSE(kem::encoder::holdsFirstLineEnd(marked.substr(0, marked.size() - 1), found));
    EXPECT_TRUE(kem::encoder::holdsFirstLineEnd(marked, found));
}

}  // namespace
