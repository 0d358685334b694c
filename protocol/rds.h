// Facts of RDS itself (IEC 62106) that the program, the encoder library and the emulator share:
// the text and name lengths, the AF codes, the decoder-identification bits, the programme types
// and the bits of group block B.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kem::protocol {

// RadioText: at most 64 characters; the longest output text an encoder takes.
inline constexpr std::size_t kMaxTextLength = 64;
// The programme service name: eight characters.
inline constexpr std::size_t kPsLength = 8;

// Programme type codes 0 to 31.
inline constexpr std::uint8_t kLastProgrammeType = 31;

// AF method A codes. 1 to 204 are 87.6 to 107.9 MHz in 100 kHz steps; 205 fills the second
// half of a pair that has no frequency; 224 says "no AF exists", and 224 + n (225 to 249)
// opens a list of n frequencies.
inline constexpr std::uint8_t kFirstAfCode = 1;
inline constexpr std::uint8_t kLastAfCode = 204;
inline constexpr std::uint8_t kAfFillerCode = 205;
inline constexpr std::uint8_t kNoAfCode = 224;
inline constexpr std::uint8_t kAfCountBase = 224;
inline constexpr std::uint8_t kLastAfCountCode = 249;
// One method A list holds at most 25 frequencies.
inline constexpr std::size_t kMaxAfList = kLastAfCountCode - kAfCountBase;
// Frequencies in tenths of a megahertz: code 1 is 87.6 MHz.
inline constexpr std::int32_t kAfCodeOffset = 875;
inline constexpr std::int32_t kAfMinTenthsMhz = kAfCodeOffset + kFirstAfCode;
inline constexpr std::int32_t kAfMaxTenthsMhz = kAfCodeOffset + kLastAfCode;

[[nodiscard]] constexpr bool isFrequencyCode(std::uint8_t code) {
    return code >= kFirstAfCode && code <= kLastAfCode;
}

// The four decoder-identification bits as one number: 0 to 15.
inline constexpr std::uint8_t kLastDecoderIdentification = 0x0F;

// The four decoder-identification bits, d0 to d3, as group 0A sends them in segments 3 to 0
// and UECP element 04 carries them in bits 0 to 3.
struct DecoderIdentification {
    bool stereo = false;          // d0
    bool artificialHead = false;  // d1
    bool compressed = false;      // d2
    bool dynamicPty = false;      // d3

    [[nodiscard]] constexpr std::uint8_t bits() const {
        return static_cast<std::uint8_t>((stereo ? 1 : 0) | (artificialHead ? 2 : 0) |
                                         (compressed ? 4 : 0) | (dynamicPty ? 8 : 0));
    }
    [[nodiscard]] static constexpr DecoderIdentification fromBits(std::uint8_t bits) {
        return DecoderIdentification{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                                     (bits & 8) != 0};
    }
    friend bool operator==(const DecoderIdentification&, const DecoderIdentification&) = default;
};

// Block B: group type code in bits 15-12, version in bit 11 (0 = A), TP in bit 10, PTY in bits
// 9-5; the low five bits belong to the group type.
namespace group {
inline constexpr std::uint16_t kType0A = 0x0000;
inline constexpr std::uint16_t kType2A = 0x2000;
inline constexpr std::uint16_t kType3A = 0x3000;
inline constexpr std::uint16_t kType4A = 0x4000;
inline constexpr std::uint16_t kType11A = 0xB000;
inline constexpr int kTypeShift = 11;  // group type code and version together
inline constexpr int kTpShift = 10;
inline constexpr int kPtyShift = 5;
inline constexpr std::uint16_t kPtyMask = 0x1F;
// 0A: TA in bit 4, MS in bit 3, one decoder-identification bit in bit 2, segment in bits 1-0.
inline constexpr int kTaShift = 4;
inline constexpr int kMsShift = 3;
inline constexpr int kDiShift = 2;
inline constexpr std::uint16_t kPsSegmentMask = 0x3;
// 2A: text A/B flag in bit 4, segment in bits 3-0.
inline constexpr int kAbShift = 4;
inline constexpr std::uint16_t kRadioTextSegmentMask = 0xF;
// A group's type and version as one 5-bit code (type << 1 | version, B = 1), as 3A names an open
// data application's group in block B's bits 4-0 and UECP's ODA elements carry it.
[[nodiscard]] constexpr std::uint8_t typeCode(std::uint8_t type, bool versionB) {
    return static_cast<std::uint8_t>((type & 0xF) << 1 | (versionB ? 1 : 0));
}
inline constexpr std::uint16_t kTypeCodeMask = 0x1F;
}  // namespace group

}  // namespace kem::protocol
