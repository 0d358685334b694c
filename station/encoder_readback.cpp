#include "encoder_readback.h"

#include <algorithm>
#include <string_view>

#include "af_values.h"
#include "rds.h"
#include "spaces.h"

namespace kem::encoder {
namespace {

template <typename Value>
bool differs(const std::optional<Value>& expected, const std::optional<Value>& held) {
    return expected && held && *expected != *held;
}

}  // namespace

EncoderConfiguration expectedOnEncoder(const Station& station) {
    EncoderConfiguration expected;
    expected.pi = station.programmeIdentification;
    if (!text::withoutEndSpaces(station.programmeServiceName).empty()) {
        std::string ps = station.programmeServiceName;
        ps.resize(std::max(ps.size(), protocol::kPsLength), ' ');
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
    expected.af = afCodesOnAir(panels::afCodesForSending(station.af));
    expected.radioText = station.outputText;
    return expected;
}

std::vector<std::uint8_t> afCodesOnAir(const panels::AfCodes& codes) {
    std::vector<std::uint8_t> af;
    for (std::size_t i = 0; i < std::min<std::size_t>(codes.count, codes.codes.size()); ++i)
        if (protocol::isFrequencyCode(codes.codes[i]))
            af.push_back(codes.codes[i]);
    return af;
}

bool sameOnAir(EncoderLibrary& library, const std::string& a, const std::string& b) {
    return text::withoutEndSpaces(library.strOutRds(a)) ==
           text::withoutEndSpaces(library.strOutRds(b));
}

bool samePsOnAir(EncoderLibrary& library, const std::string& a, const std::string& b) {
    using Field = EncoderLibrary::OnAirField;
    const auto first = library.onAirText(a, Field::Ps);
    if (!first)
        return sameOnAir(library, a, b);
    return text::withoutEndSpaces(*first) ==
           text::withoutEndSpaces(library.onAirText(b, Field::Ps).value_or(std::string()));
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

std::vector<ReadField> differingFields(EncoderLibrary& library,
                                       const EncoderConfiguration& expected,
                                       const EncoderConfiguration& held) {
    const auto textDiffers = [&library](const std::optional<std::string>& a,
                                        const std::optional<std::string>& b) {
        return a && b && !sameOnAir(library, *a, *b);
    };
    std::vector<ReadField> fields;
    const auto add = [&fields](bool different, ReadField field) {
        if (different)
            fields.push_back(field);
    };
    add(differs(expected.pi, held.pi), ReadField::Pi);
    add(expected.ps && held.ps && !samePsOnAir(library, *expected.ps, *held.ps), ReadField::Ps);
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
