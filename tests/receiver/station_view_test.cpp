// The station view from the emulator's group stream and modulator in this process, where a
// test changes the encoder's state between groups: the RT+ tags and the text they mark, and a
// new text with its A/B flag turned, which the view must take whole, never a mix of the two.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder_state.h"
#include "group_generator.h"
#include "mpx_modulator.h"
#include "receiver.h"

namespace kem::receiver {
namespace {

using emulator::EncoderState;

constexpr std::uint32_t kRate = 192000;
constexpr std::size_t kGroupsASecond = 11;

struct Air {
    emulator::GroupGenerator generator;
    emulator::MpxModulator modulator{{kRate, emulator::kDefaultRdsKhz, std::nullopt}};
    Receiver radio{kRate};
    std::set<std::string> texts;  // every RadioText the view showed

    void run(const EncoderState& state, std::size_t groups) {
        std::vector<float> samples;
        for (std::size_t i = 0; i < groups; ++i) {
            samples.clear();
            modulator.addGroup(generator.next(state), samples);
            radio.feed(samples.data(), samples.size());
            (void)radio.takeGroups();
            if (radio.view().radioText)
                texts.insert(*radio.view().radioText);
        }
    }
};

EncoderState stateWithText(const std::string& text, std::uint32_t generation) {
    EncoderState state;
    state.pi = 0xC201;
    state.onAirText = text;
    state.textGeneration = generation;
    return state;
}

TEST(StationView, ShowsTheRtPlusTagsAndTheTextTheyMark) {
    EncoderState state = stateWithText("ARTIST - SONG TITLE", 1);
    protocol::RtPlusTags tags;
    tags.tags[0] = {static_cast<std::uint8_t>(protocol::RtPlusContent::ItemArtist), 0, 6};
    tags.tags[1] = {static_cast<std::uint8_t>(protocol::RtPlusContent::ItemTitle), 9, 10};
    tags.toggle = true;
    state.rtPlus = tags;
    state.rtPlusGeneration = 1;
    Air air;
    air.run(state, 20 * kGroupsASecond);
    const StationView& view = air.radio.view();
    EXPECT_EQ(view.radioText, "ARTIST - SONG TITLE");
    ASSERT_TRUE(view.rtPlus);
    EXPECT_EQ(*view.rtPlus, tags);
    EXPECT_EQ(air.radio.counts().bad, 0u);
}

TEST(StationView, TakesANewTextWholeWithItsFlagTurned) {
    Air air;
    air.run(stateWithText("THE FIRST TEXT OF THIS TEST, LONG ENOUGH FOR MANY SEGMENTS", 1),
            20 * kGroupsASecond);
    ASSERT_TRUE(air.radio.view().textAb);
    const bool first = *air.radio.view().textAb;
    air.run(stateWithText("AND NOW A SECOND ONE, OF ANOTHER LENGTH", 2), 20 * kGroupsASecond);
    EXPECT_EQ(air.radio.view().radioText, "AND NOW A SECOND ONE, OF ANOTHER LENGTH");
    EXPECT_EQ(air.radio.view().textAb, !first);
    EXPECT_EQ(air.texts,
              (std::set<std::string>{"THE FIRST TEXT OF THIS TEST, LONG ENOUGH FOR MANY SEGMENTS",
                                     "AND NOW A SECOND ONE, OF ANOTHER LENGTH"}));
}

}  // namespace
}  // namespace kem::receiver
