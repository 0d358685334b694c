// Where the RT+ tags of an item's artist and title fall in the text as it goes on air.
#include "item_tags.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"

namespace kem::encoder {
namespace {

using protocol::RtPlusTag;

constexpr std::uint8_t kTitle = 1;
constexpr std::uint8_t kArtist = 4;

struct Case {
    const char* name;
    std::string text;  // all three as StrOutRDS prepared them
    std::string artist;
    std::string title;
    RtPlusTag first;  // {content type, start, length}; length 0: no tag
    RtPlusTag second;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case kCases[] = {
    {"ArtistThenTitle", "Band B - Song A", "Band B", "Song A", {kArtist, 0, 6}, {kTitle, 9, 6}},
    {"TitleBeforeArtist", "Song A by Band B", "Band B", "Song A", {kArtist, 10, 6}, {kTitle, 0, 6}},
    {"SpacesAroundPartsDropped",
     "Band B - Song A",
     " Band B ",
     "Song A  ",
     {kArtist, 0, 6},
     {kTitle, 9, 6}},
    // The same words twice: the title is the one after the artist.
    {"TitleSameAsArtist", "Echo - Echo", "Echo", "Echo", {kArtist, 0, 4}, {kTitle, 7, 4}},
    // A transliterated capital reads "SH" among capitals, "Sh" alone.
    {"LettersOfEitherCase", "SHCHIT - Pesnia", "Shchit", "Pesnia", {kArtist, 0, 6}, {kTitle, 9, 6}},
    {"TitleNotInText", "Now on air", "Band B", "Song A", {}, {}},
    {"EmptyArtist", "Song A", "", "Song A", {}, {kTitle, 0, 6}},
    // The text on air ends at 64: a title cut there has no tag.
    {"TitleCutAt64",
     std::string(58, 'a') + " - Song",
     std::string(58, 'a'),
     "Song",
     {kArtist, 0, 58},
     {}},
    {"TitleEndingAt64",
     std::string(57, 'a') + " - Song",
     std::string(57, 'a').substr(0, 32),
     "Song",
     {kArtist, 0, 32},
     {kTitle, 60, 4}},
    // The second field takes 32 characters: a long title takes the first.
    {"LongTitleTakesTheFirstField",
     "Band - " + std::string(40, 't'),
     "Band",
     std::string(40, 't'),
     {kTitle, 7, 40},
     {kArtist, 0, 4}},
    {"BothLongKeepTheTitle",
     std::string(40, 'a'),
     std::string(40, 'a'),
     std::string(33, 'a'),
     {kTitle, 0, 33},
     {}},
};

class ItemTagsTest : public testing::TestWithParam<Case> {};

TEST_P(ItemTagsTest, TagsMarkThePartsWhereTheyStandOnAir) {
    const Case& c = GetParam();
    const protocol::RtPlusTags tags = itemTags(c.text, c.artist, c.title);
    // A tag that is absent may sit in either field.
    const auto present = [](const RtPlusTag& t) { return t.length != 0; };
    std::vector<RtPlusTag> got;
    for (const RtPlusTag& t : tags.tags)
        if (present(t))
            got.push_back(t);
    std::vector<RtPlusTag> wanted;
    for (const RtPlusTag& t : {c.first, c.second})
        if (present(t))
            wanted.push_back(t);
    ASSERT_EQ(got.size(), wanted.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].contentType, wanted[i].contentType) << i;
        EXPECT_EQ(got[i].start, wanted[i].start) << i;
        EXPECT_EQ(got[i].length, wanted[i].length) << i;
    }
    for (std::size_t slot = 0; slot < tags.tags.size(); ++slot)
        EXPECT_TRUE(protocol::fitsRtPlus(tags.tags[slot], slot, c.text.substr(0, 64).size()));
    EXPECT_TRUE(tags.running);
}

INSTANTIATE_TEST_SUITE_P(Items, ItemTagsTest, testing::ValuesIn(kCases), kem::test::caseName<Case>);

}  // namespace
}  // namespace kem::encoder
