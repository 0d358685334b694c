#include "command_decoder.h"

#include <algorithm>
#include <cstdio>

#include "group_generator.h"
#include "report.h"

namespace kem::emulator {
namespace {

constexpr std::uint8_t kMaxAfCount = 3;

std::string outOfRange(unsigned value, unsigned last) {
    return value > last ? " (out of range)" : "";
}

std::string clockDescription(const ClockState& clock) {
    const std::uint32_t mjd = mjdFromDateWord(clock.dateWord);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "CLOCK date=0x%04X mjd=%u (%s) %02u:%02u%s offset=%+d",
                  clock.dateWord, mjd, isoDateOfMjd(mjd).c_str(), clock.hour, clock.minute,
                  clock.hour > kLastHour || clock.minute > kLastMinute ? " (out of range)" : "",
                  clock.offsetHalfHours);
    return buffer;
}

std::string flagDescription(const char* name, bool value) {
    return std::string(name) + (value ? " 1" : " 0");
}

}  // namespace

std::string LineDecoder::onAirPs() const {
    if (onAirPs_)
        return std::string(onAirPs_->begin(), onAirPs_->end());
    const EncoderState& held = state();
    const PsText ps = psWindow(held.staticPs ? *held.staticPs : held.onAirText, 0);
    return std::string(ps.begin(), ps.end());
}

std::string_view firmwareVersion() {
    return "rds-emulator " KEM_RDS_VERSION;
}

std::string hexByte(std::uint8_t byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
    return buffer;
}

std::string quoteText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
        }
    }
    out += '"';
    return out;
}

FeedResult CommandDecoder::feed(std::uint8_t byte, double now) {
    FeedResult result;
    if (auto dropped = expire(now))
        result.events.push_back(std::move(*dropped));

    if (!command_) {
        const std::optional<std::size_t> length = protocol::dataLength(byte);
        if (!length) {
            result.events.push_back({EventKind::Unknown, byte, "UNKNOWN " + hexByte(byte)});
            return result;
        }
        command_ = byte;
        received_ = 0;
        expected_ = *length;
    } else {
        data_[received_++] = byte;
        if (static_cast<Command>(*command_) == Command::Text && received_ == 1)
            expected_ = 1 + std::min<std::size_t>(byte, kMaxTextLength);
    }
    lastByteAt_ = now;
    if (received_ == expected_)
        result.events.push_back(complete(now, result));
    return result;
}

std::optional<DecoderEvent> CommandDecoder::expire(double now) {
    if (!command_ || !(now - lastByteAt_ > kResyncSeconds))
        return std::nullopt;
    return drop(now);
}

std::optional<double> CommandDecoder::resyncDeadline() const {
    if (!command_)
        return std::nullopt;
    return lastByteAt_ + kResyncSeconds;
}

DecoderEvent CommandDecoder::drop(double now) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "DROPPED incomplete 0x%02X after %.1f s", *command_,
                  now - lastByteAt_);
    DecoderEvent event{EventKind::Dropped, *command_, buffer};
    command_.reset();
    return event;
}

DecoderEvent CommandDecoder::complete(double now, FeedResult& result) {
    const std::uint8_t byte = *command_;
    command_.reset();
    const auto& d = data_;
    std::string description;
    switch (static_cast<Command>(byte)) {
        case Command::StatusQuery:
            ++state_.statusQueries;
            switch (answer_) {
                case StatusAnswer::Running:
                    result.reply = protocol::kAnswerRunning;
                    description = "STATUS -> R";
                    break;
                case StatusAnswer::Programming:
                    result.reply = protocol::kAnswerProgramming;
                    description = "STATUS -> P";
                    break;
                case StatusAnswer::Mute:
                    description = "STATUS -> (no answer)";
                    break;
            }
            break;
        case Command::Clock:
            state_.clock.set = true;
            state_.clock.dateWord = static_cast<std::uint16_t>(d[0] << 8 | d[1]);
            state_.clock.hour = d[2];
            state_.clock.minute = d[3];
            state_.clock.offsetHalfHours = static_cast<std::int8_t>(d[4]);
            state_.clock.setAt = now;
            ++state_.clock.sets;
            description = clockDescription(state_.clock);
            break;
        case Command::Pi: {
            state_.pi = static_cast<std::uint16_t>(d[0] << 8 | d[1]);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "PI 0x%04X", state_.pi);
            description = buffer;
            break;
        }
        case Command::Af: {
            state_.afCount = d[0];
            std::copy(d.begin() + 1, d.begin() + 1 + kAfSlots, state_.afCodes.begin());
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "AF count=%u%s codes=%u,%u,%u", state_.afCount,
                          outOfRange(state_.afCount, kMaxAfCount).c_str(), state_.afCodes[0],
                          state_.afCodes[1], state_.afCodes[2]);
            description = buffer;
            break;
        }
        case Command::Text: {
            const std::size_t length = received_ - 1;
            state_.pendingText.assign(reinterpret_cast<const char*>(d.data()) + 1, length);
            description = "TEXT len=" + std::to_string(length);
            if (d[0] > length)
                description += " (length byte " + std::to_string(d[0]) + ")";
            description += " " + quoteText(state_.pendingText);
            break;
        }
        case Command::SwitchTime:
            state_.switchTimeSeconds = d[0];
            description = "SWITCH TIME " + std::to_string(d[0]) + " s";
            break;
        case Command::CharsPerStep:
            state_.charsPerStep = d[0];
            description = "CHARS PER STEP " + std::to_string(d[0]);
            break;
        case Command::OnAir:
            state_.onAirText = state_.pendingText;
            ++state_.textGeneration;
            description = "ON AIR";
            break;
        case Command::Tp:
            state_.tp = d[0] != 0;
            description = flagDescription("TP", state_.tp);
            break;
        case Command::Ta:
            state_.ta = d[0] != 0;
            description = flagDescription("TA", state_.ta);
            break;
        case Command::Ms:
            state_.ms = d[0] != 0;
            description = flagDescription("MS", state_.ms);
            break;
        case Command::Pty:
            state_.pty = d[0];
            description = "PTY " + std::to_string(d[0]) + outOfRange(d[0], kMaxPty);
            break;
        case Command::DiDynamicPty:
            state_.di.dynamicPty = d[0] != 0;
            description = flagDescription("DI DYNAMIC PTY", state_.di.dynamicPty);
            break;
        case Command::DiCompressed:
            state_.di.compressed = d[0] != 0;
            description = flagDescription("DI COMPRESSED", state_.di.compressed);
            break;
        case Command::DiArtificialHead:
            state_.di.artificialHead = d[0] != 0;
            description = flagDescription("DI ARTIFICIAL HEAD", state_.di.artificialHead);
            break;
        case Command::DiStereo:
            state_.di.stereo = d[0] != 0;
            description = flagDescription("DI STEREO", state_.di.stereo);
            break;
    }
    ++state_.commands;
    state_.lastComplete = now;
    return {EventKind::Completed, byte, std::move(description)};
}

}  // namespace kem::emulator
