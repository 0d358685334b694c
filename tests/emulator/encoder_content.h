// What a read-back test puts into the emulator before it reads it back: written raw, as the
// ASCII set's lines or one UECP frame without a sequence number, and no answer awaited, so
// that a fault of the line back (late answers, an echo) can't change what the encoder holds.
// The values differ from question to question, so that an answer taken for the next question's
// shows: no two neighbours in the order the reads ask them share a value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ascii_command.h"
#include "emulator_client.h"
#include "emulator_process.h"
#include "uecp_frame.h"
#include "uecp_message.h"

namespace kem::test {

struct EncoderContent {
    std::uint16_t pi = 0xC201;
    std::string ps = "KEM FM";  // padded to 8 when read
    bool tp = true;
    bool ta = false;
    bool ms = true;
    std::uint8_t pty = 10;
    std::uint8_t di = 0x09;                 // stereo and dynamic PTY
    std::vector<std::uint8_t> af{140, 17};  // 101.5 and 89.2 MHz
    std::string radioText = "Radio KEM 101.5";
    std::string dynamicPs = "Dynamic KEM text";  // ASCII only: UECP has no dynamic PS
    // 25 September 2012, 21:30 UTC, +4 h: 26.09.12 01:30 local.
    uecp::ClockTime clock{2012, 9, 25, 21, 30, 0, 0, 8};
};

// Puts `content` into the emulator through its link or network address, and waits until it
// took all of it.
inline void putContent(const EmulatorProcess& emulator, bool ascii,
                       const EncoderContent& content = {}) {
    namespace a = protocol::ascii;
    const long long before = emulator.state().number("commands");
    std::string bytes;
    long long commands = 0;
    if (ascii) {
        const std::vector<std::string> lines{
            a::setLine(a::kPi, a::formatPi(content.pi)),
            a::setLine(a::kPs, a::formatPs(content.ps)),
            a::setLine(a::kTp, a::formatFlag(content.tp)),
            a::setLine(a::kTa, a::formatFlag(content.ta)),
            a::setLine(a::kMs, a::formatFlag(content.ms)),
            a::setLine(a::kPty, a::formatNumber(content.pty)),
            a::setLine(a::kDi, a::formatNumber(content.di)),
            a::setLine(a::kAf, a::formatAf(content.af)),
            a::setLine(a::kRadioText, a::formatText(content.radioText)),
            a::setLine(a::kDynamicPs, a::formatText(content.dynamicPs)),
            a::setLine(a::kLocalOffset, a::formatLocalOffset(content.clock.offsetHalfHours)),
            a::setLine(a::kDate, a::formatDate({2012, 9, 26})),
            a::setLine(a::kTime, a::formatTime({1, 30, 0})),
            a::setLine(a::kClockTime, a::formatFlag(true)),
        };
        for (const std::string& line : lines)
            bytes += line;
        commands = static_cast<long long>(lines.size());
    } else {
        const std::vector<uecp::MessageElement> elements{
            uecp::piElement(content.pi),
            uecp::psElement(content.ps),
            uecp::taTpElement(content.ta, content.tp),
            uecp::msElement(content.ms),
            uecp::ptyElement(content.pty),
            uecp::diElement(protocol::DecoderIdentification::fromBits(content.di)),
            uecp::afListElement(content.af),
            uecp::radioTextElement(content.radioText, false),
            uecp::realTimeClockElement(content.clock),
            uecp::clockTimeOnElement(true),
        };
        const uecp::Bytes frame = uecp::encodeFrame({0, 0, uecp::message(elements)});
        bytes.assign(frame.begin(), frame.end());
        commands = 1;
    }
    Client client(emulator.linkPath());
    client.send(bytes);
    ASSERT_TRUE(emulator.waitForCommands(before + commands)) << emulator.standardError();
    // The ASCII set answers every line: the answers are read here, however slow the line, so
    // that none of them is still on its way when the test asks its first question.
    for (long long done = 0; ascii && done < commands;) {
        const std::optional<std::string> line = client.readLine(5s);
        ASSERT_TRUE(line) << done << " of " << commands << " answers came";
        done += *line == "+" ? 1 : 0;
    }
    // The last answer's LF may come apart from its CR: the line is left quiet.
    while (ascii && !client.readPieces(1, 300ms).empty()) {
    }
}

}  // namespace kem::test
