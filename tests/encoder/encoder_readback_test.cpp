// What the encoder should hold after "Записать" against what it answered: which fields are
// compared and which differ.
#include "encoder_readback.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "af_values.h"
#include "held_configuration.h"

namespace kem::encoder {
namespace {

// A station as the settings hold it, the one heldConfiguration() answers: PI C201, PS "KEM FM",
// TP and stereo on, PTY 10, AF 87.6 and 101.5 MHz, the text "Hello".
Station storedStation() {
    Station station;
    station.programmeIdentification = 0xC201;
    station.programmeServiceName = "KEM FM";
    station.flags[kTp] = true;
    station.flags[kStereo] = true;
    station.programmeTypeIndex = 10;
    station.af = panels::readAfFields({U"876", U"1015", U""});
    station.outputText = "Hello";
    return station;
}

TEST(EncoderReadback, ComparesTheFieldsBothHoldAsTheyGoOnAir) {
    struct Case {
        const char* name;
        void (*station)(Station&);
        void (*held)(EncoderConfiguration&);
        std::vector<ReadField> compared;
        std::vector<ReadField> differing;
    };
    const std::vector<ReadField> all{ReadField::Pi, ReadField::Ps, ReadField::Tp,
                                     ReadField::Ta, ReadField::Ms, ReadField::Pty,
                                     ReadField::Di, ReadField::Af, ReadField::RadioText};
    std::vector<ReadField> allButPs = all;
    allButPs.erase(allButPs.begin() + 1);
    const std::vector<Case> cases = {
        {"Same", [](Station&) {}, [](EncoderConfiguration&) {}, all, {}},
        // A text padded by the encoder is the same text.
        {"PaddedText",
         [](Station&) {},
         [](EncoderConfiguration& h) { h.radioText = "Hello          "; },
         all,
         {}},
        // The dollar goes on air as the RDS character set's own code: the encoder's "$" is it.
        {"TextInTheRdsCharacterSet",
         [](Station& s) { s.outputText = "Win $100"; },
         [](EncoderConfiguration& h) { h.radioText = "Win $100"; },
         all,
         {}},
        // A blank station's name is not sent, so whatever the encoder shows is not compared.
        {"BlankPs",
         [](Station& s) { s.programmeServiceName = "   "; },
         [](EncoderConfiguration& h) { h.ps = "OTHER   "; },
         allButPs,
         {}},
        // A value outside the band is not sent: the list on air is the valid ones.
        {"AfOutsideTheBandLeftOut",
         [](Station& s) {
             s.af = panels::readAfFields({U"876", U"500", U"1015"});
         },
         [](EncoderConfiguration&) {},
         all,
         {}},
        {"Differing",
         [](Station&) {},
         [](EncoderConfiguration& h) {
             h.pi = 0xC202;
             h.di = 0x09;
             h.af = std::vector<std::uint8_t>{1};
             h.radioText = "Hullo";
         },
         all,
         {ReadField::Pi, ReadField::Di, ReadField::Af, ReadField::RadioText}},
        // Only what the encoder answered is compared.
        {"OnlyThePiAnswered",
         [](Station&) {},
         [](EncoderConfiguration& h) {
             h = EncoderConfiguration{};
             h.pi = 0xC201;
         },
         {ReadField::Pi},
         {}},
    };
    const auto library = linkedRdsDll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station = storedStation();
        c.station(station);
        EncoderConfiguration held = heldConfiguration();
        c.held(held);
        const EncoderConfiguration expected = expectedOnEncoder(station);
        EXPECT_EQ(comparedFields(expected, held), c.compared);
        EXPECT_EQ(differingFields(*library, expected, held), c.differing);
    }
}

}  // namespace
}  // namespace kem::encoder
