#include "encoder_readback.h"

#include <algorithm>
#include <string_view>

#include "af_values.h"
#include "rds.h"

namespace kem::encoder {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

template <typename Value>
bool differs(const std::optional<Value>& expected, const std::optional<Value>& held) {
    return expected && held && *expected != *held;
}

bool textDiffers(const std::optional<std::string>& expected,
                 const std::optional<std::string>& held) {
    return expected && held && trimmed(*expected) != trimmed(*held);
}

}  // namespace

EncoderConfiguration expectedOnEncoder(EncoderLibrary& library, const Station& station) {
    EncoderConfiguration expected;
    expected.pi = station.programmeIdentification;
    if (!trimmed(station.programmeServiceName).empty()) {
        std::string ps = library.strOutRds(station.programmeServiceName);
        ps.resize(protocol::kPsLength, ' ');
        expected.ps = ps;
    }
    expected.tp = station.flags[kTp];
    expected.ta = station.flags[kTa];
    expected.ms = station.flags[kMs];
    expected.pty =
        static_cast<std::uint8_t>(station.programmeTypeIndex < 0 ? 0 : station.programmeTypeIndex);
    expected.di =
        protocol::DecoderIdentification{station.flags[kStereo], station.flags[kArtificialHead],
                                        station.flags[kCompressed], station.flags[kNoStaticPty]}
            .bits();
    const panels::AfCodes codes = panels::afCodesForSending(station.af);
    std::vector<std::uint8_t> af;
    for (std::size_t i = 0; i < std::min<std::size_t>(codes.count, codes.codes.size()); ++i)
        if (protocol::isFrequencyCode(codes.codes[i]))
            af.push_back(codes.codes[i]);
    expected.af = af;
    expected.radioText = library.strOutRds(station.outputText);
    return expected;
}

std::vector<ReadField> comparedFields(const EncoderConfiguration& expected,
                                      const EncoderConfiguration& held) {
    std::vector<ReadField> fields;
    const auto add = [&fields](bool both, ReadField field) {
        if (both)
            fields.push_back(field);
    };
    add(expected.pi && held.pi, ReadField::Pi);
    add(expected.ps && held.ps, ReadField::Ps);
    add(expected.tp && held.tp, ReadField::Tp);
    add(expected.ta && held.ta, ReadField::Ta);
    add(expected.ms && held.ms, ReadField::Ms);
    add(expected.pty && held.pty, ReadField::Pty);
    add(expected.di && held.di, ReadField::Di);
    add(expected.af && held.af, ReadField::Af);
    add(expected.radioText && held.radioText, ReadField::RadioText);
    return fields;
}

std::vector<ReadField> differingFields(const EncoderConfiguration& expected,
                                       const EncoderConfiguration& held) {
    std::vector<ReadField> fields;
    const auto add = [&fields](bool different, ReadField field) {
        if (different)
            fields.push_back(field);
    };
    add(differs(expected.pi, held.pi), ReadField::Pi);
    add(differs(expected.ps, held.ps), ReadField::Ps);
    add(differs(expected.tp, held.tp), ReadField::Tp);
    add(differs(expected.ta, held.ta), ReadField::Ta);
    add(differs(expected.ms, held.ms), ReadField::Ms);
    add(differs(expected.pty, held.pty), ReadField::Pty);
    add(differs(expected.di, held.di), ReadField::Di);
    add(differs(expected.af, held.af), ReadField::Af);
    add(textDiffers(expected.radioText, held.radioText), ReadField::RadioText);
    return fields;
}

}  // namespace kem::encoder
