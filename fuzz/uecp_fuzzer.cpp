// UECP on any input: the frame reader, the message parser and the emulator's UECP decoder on a
// byte stream, and frames and elements made from any fields read back as they were made.
//
// Input: a first byte chooses the run.
//   even  a wire byte stream. The second byte sets the emulator's decoder up: bit 0 answers
//         (--acknowledge), bit 1 an address of its own (site 5, encoder 2) instead of any; the
//         rest are the wire's bytes, one a millisecond, and 0xFF 0xFF 0xFF ... once in a while
//         is as any other bytes. The reader fed byte by byte and all at once gives the same
//         frames; each good frame, written again, reads back the same; a message that parses
//         is written again byte for byte; the decoder's answers are good frames, only when it
//         answers and only to numbered frames addressed to it, and its log lines are one line
//         each.
//   odd   a frame from fields: address (2 bytes), SQC, then the message (the rest, at most
//         255 bytes). Its wire form has FE and FF at its ends only and reads back as the frame;
//         the message's elements made by the builders from the same bytes parse back as made.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoder_state.h"
#include "fuzz_input.h"
#include "report.h"
#include "uecp_decoder.h"
#include "uecp_frame.h"
#include "uecp_message.h"

namespace {

using kem::fuzz::fail;
using kem::fuzz::FuzzInput;
using namespace kem;
using emulator::UecpAddress;
using emulator::UecpDecoder;

constexpr double kClockStart = 86'400.0;
constexpr double kByteSeconds = 0.001;
constexpr std::size_t kMaxText = 64;

std::string hexOf(std::span<const std::uint8_t> bytes) {
    return kem::fuzz::printable(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The one frame `wire` holds, read by a fresh reader.
std::optional<uecp::ReadResult> readOne(const uecp::Bytes& wire) {
    uecp::FrameReader reader;
    const std::vector<uecp::ReadResult> results = reader.feed(wire);
    if (results.size() != 1)
        return std::nullopt;
    return results.front();
}

void checkWireForm(const uecp::Bytes& wire) {
    if (wire.size() < 8 || wire.front() != uecp::kStart || wire.back() != uecp::kStop)
        fail("a frame that doesn't run from FE to FF: " + hexOf(wire));
    const auto inside = std::span(wire).subspan(1, wire.size() - 2);
    if (std::ranges::any_of(inside, [](std::uint8_t b) { return b >= uecp::kStart; }))
        fail("FE or FF inside a frame: " + hexOf(wire));
}

void checkRoundTrip(const uecp::Frame& frame) {
    const uecp::Bytes wire = uecp::encodeFrame(frame);
    checkWireForm(wire);
    const std::optional<uecp::ReadResult> back = readOne(wire);
    if (!back || !back->ok() || back->frame != frame)
        fail("a frame that doesn't read back as written: " + hexOf(wire));
}

void checkMessage(std::span<const std::uint8_t> message) {
    const auto elements = uecp::parseMessage(message);
    if (!elements)
        return;
    // Every element a message gives writes back to the bytes it came from.
    const uecp::Bytes again = uecp::message(*elements);
    if (!std::ranges::equal(again, message))
        fail("a message parsed and written again differs: " + hexOf(message) + " / " +
             hexOf(again));
}

void checkState(const emulator::EncoderState& state) {
    if (state.onAirText.size() > kMaxText)
        fail("a RadioText longer than 64 characters");
    // Empty until a client sends one.
    if (state.staticPs && !state.staticPs->empty() && state.staticPs->size() != 8)
        fail("a PS of " + std::to_string(state.staticPs->size()) + " characters");
    if (state.afList && state.afList->size() > protocol::kMaxAfList)
        fail("an AF list of " + std::to_string(state.afList->size()) + " entries");
    if (state.pty > 31)
        fail("a programme type above 31");
}

void runStream(FuzzInput& in) {
    const std::uint8_t setup = in.byte();
    const bool acknowledge = (setup & 1) != 0;
    const UecpAddress ours = (setup & 2) != 0 ? UecpAddress{5, 2} : UecpAddress{};
    const std::string_view wireText = in.rest();
    const std::span<const std::uint8_t> wire(reinterpret_cast<const std::uint8_t*>(wireText.data()),
                                             wireText.size());

    uecp::FrameReader whole;
    const std::vector<uecp::ReadResult> all = whole.feed(wire);
    uecp::FrameReader single;
    UecpDecoder decoder(ours, acknowledge);
    std::size_t frames = 0;
    double now = kClockStart;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        now += kByteSeconds;
        const std::optional<uecp::ReadResult> read = single.push(wire[i]);
        if (read) {
            if (frames >= all.size() || all[frames].error != read->error ||
                all[frames].frame != read->frame)
                fail("reading byte by byte differs from reading all at once at byte " +
                     std::to_string(i));
            ++frames;
            if (read->ok()) {
                checkRoundTrip(read->frame);
                checkMessage(read->frame.message);
            }
        }

        const emulator::FeedResult result = decoder.feed(wire[i], now);
        for (const emulator::DecoderEvent& event : result.events) {
            const std::string line = emulator::formatLogLine(now, event.description);
            if (event.description.empty() || line.find('\n') != line.size() - 1)
                fail("a log line that is not one line: " + kem::fuzz::printable(line));
        }
        if (!result.frame.empty()) {
            // An answer ends a frame; it goes only to a numbered one, and only when asked for.
            if (!acknowledge || !read || read->frame.sequence == 0)
                fail("an answer nobody asked for at byte " + std::to_string(i));
            const std::optional<uecp::ReadResult> answer = readOne(result.frame);
            if (!answer || !answer->ok())
                fail("an answer that is no good frame: " + hexOf(result.frame));
            if (answer->frame.sequence != read->frame.sequence)
                fail("an answer with another frame's SQC");
            const std::uint16_t to = answer->frame.address;
            if ((ours.site != 0 && uecp::siteOf(to) != ours.site) ||
                (ours.encoder != 0 && uecp::encoderOf(to) != ours.encoder))
                fail("an answer from another address than the encoder's own");
            if (!uecp::parseMessage(answer->frame.message))
                fail("an answer whose message doesn't parse: " + hexOf(result.frame));
        }
        checkState(decoder.state());
    }
    if (frames != all.size())
        fail("reading all at once gave more frames than byte by byte");
    (void)emulator::formatStateFile(decoder.state());
}

void runFields(FuzzInput& in) {
    uecp::Frame frame;
    frame.address = static_cast<std::uint16_t>(in.byte() << 8 | in.byte());
    frame.sequence = in.byte();
    const std::string_view rest = in.bytes(uecp::kMaxMessage);
    frame.message.assign(rest.begin(), rest.end());
    checkRoundTrip(frame);
    checkMessage(frame.message);

    // The builders, fed the same bytes, make elements that parse back as made.
    const auto at = [&](std::size_t i) -> std::uint8_t {
        return rest.empty() ? 0 : static_cast<std::uint8_t>(rest[i % rest.size()]);
    };
    const std::vector<std::uint8_t> codes(rest.begin(), rest.end());
    const std::vector<uecp::MessageElement> built = {
        uecp::piElement(static_cast<std::uint16_t>(at(0) << 8 | at(1))),
        uecp::psElement(rest),
        uecp::taTpElement((at(2) & 1) != 0, (at(2) & 2) != 0),
        uecp::ptyElement(at(3) & 31),
        uecp::radioTextElement(rest, (at(4) & 1) != 0),
        uecp::afListElement(codes),
        uecp::realTimeClockElement({2000 + at(5) % 100, 1 + at(6) % 12, 1 + at(7) % 28, at(8) % 24,
                                    at(9) % 60, at(10) % 60, at(11) % 100, at(12) % 63 - 31}),
        uecp::acknowledgementElement({static_cast<std::uint8_t>(at(13) % 14), at(14)}),
    };
    for (const uecp::MessageElement& element : built) {
        const uecp::Bytes bytes = uecp::message(std::span(&element, 1));
        const auto parsed = uecp::parseMessage(bytes);
        if (!parsed || parsed->size() != 1 || parsed->front() != element)
            fail("a built element that doesn't parse back: " + hexOf(bytes));
        if (bytes.size() <= uecp::kMaxMessage)
            checkRoundTrip({frame.address, frame.sequence, bytes});
    }
    const auto clock = uecp::decodeRealTimeClock(built[6].data);
    if (!clock)
        fail("a built clock element that doesn't decode");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    if (in.byte() % 2 == 0)
        runStream(in);
    else
        runFields(in);
    return 0;
}
