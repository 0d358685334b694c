#include "group_generator.h"

#include <algorithm>
#include <cstdlib>

namespace kem::emulator {
namespace {

using namespace protocol::group;

constexpr std::uint8_t kPsSegments = 4;
// Whole cycles a window stays on air before the next step: a receiver that waits for every
// segment twice, as libv4l2rds does, shows each window.
constexpr std::uint8_t kPsHoldCycles = 2;
// From the start of a PS cycle to the end of its segment 3, with no other group between.
constexpr Ticks kPsCycleTicks = kPsSegments * kTicksPerGroup;
constexpr std::size_t kRadioTextLength = protocol::kMaxTextLength;
constexpr std::size_t kRadioTextSegmentLength = 4;
constexpr char kRadioTextEnd = 0x0D;

using protocol::kAfFillerCode;
using protocol::kFirstAfCode;
using protocol::kLastAfCode;
using protocol::kNoAfCode;

constexpr std::uint32_t kMinutesPerDay = 24 * 60;
// 4A: the local offset is a sign and 5 bits of half hours.
constexpr int kMaxOffsetHalfHours = 31;

// The pattern of groups between clock-time groups: four 0A groups to one 2A group, 9.1 and 2.3
// a second. A receiver that takes each PS segment once has a new PS at the end of the first
// cycle that carries it (4 or 5 groups); one that waits for every segment twice, as libv4l2rds
// does, 5 groups (0.44 s) later. A 64-character RadioText takes 7 seconds.
constexpr std::uint8_t kPatternLength = 5;
constexpr std::uint8_t kRadioTextSlot = 4;
// RT+ takes a place of its own after every second pattern (one group in 11, about one a
// second), and every fourth such place announces the application in 3A (about every 4 s); a
// new item's announcement and tags go at the next pattern's start.
constexpr std::uint32_t kPatternsPerRtPlus = 2;
constexpr std::uint32_t kRtPlusPerAnnouncement = 4;
// eRT's places: every eighth announces the application.
constexpr std::uint32_t kErtPerAnnouncement = 8;

constexpr std::uint16_t pair(char high, char low) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(high) << 8 |
                                      static_cast<unsigned char>(low));
}

bool psSteps(const EncoderState& state) {
    return state.onAirText.size() > kPsLength && state.charsPerStep != 0 &&
           state.switchTimeSeconds != 0;
}

}  // namespace

std::size_t nextPsOffset(std::size_t offset, std::size_t textLength, std::uint8_t charsPerStep) {
    if (textLength <= kPsLength)
        return 0;
    if (charsPerStep == 0)
        return offset;
    const std::size_t step = std::min<std::size_t>(charsPerStep, kPsLength);
    return (offset + step) % (textLength + 1);
}

PsText psWindow(std::string_view text, std::size_t offset) {
    PsText window;
    window.fill(' ');
    if (text.size() <= kPsLength) {
        std::copy(text.begin(), text.end(), window.begin());
        return window;
    }
    // The ring is the text and one space; positions past the text are that space.
    const std::size_t ring = text.size() + 1;
    for (std::size_t i = 0; i < kPsLength; ++i) {
        const std::size_t at = (offset + i) % ring;
        if (at < text.size())
            window[i] = text[at];
    }
    return window;
}

AfPairs afPairs(const EncoderState& state) {
    std::array<std::uint8_t, kMaxAfList> codes{};
    std::size_t n = 0;
    const std::uint8_t* const given = state.afList ? state.afList->data() : state.afCodes.data();
    const std::size_t wanted = state.afList ? std::min(state.afList->size(), kMaxAfList)
                                            : std::min<std::size_t>(state.afCount, kAfSlots);
    for (std::size_t i = 0; i < wanted; ++i) {
        const std::uint8_t code = given[i];
        if (code < kFirstAfCode || code > kLastAfCode)
            continue;
        if (std::find(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n), code) !=
            codes.begin() + static_cast<std::ptrdiff_t>(n))
            continue;
        codes[n++] = code;
    }
    // 224 + n, the codes, and 205 to fill the last pair.
    std::array<std::uint8_t, kMaxAfList + 2> sequence{};
    sequence.fill(kAfFillerCode);
    sequence[0] = static_cast<std::uint8_t>(kNoAfCode + n);
    std::copy(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n), sequence.begin() + 1);
    AfPairs pairs;
    pairs.count = (1 + n + 1) / 2;
    for (std::size_t i = 0; i < pairs.count; ++i)
        pairs.blockC[i] = static_cast<std::uint16_t>(sequence[2 * i] << 8 | sequence[2 * i + 1]);
    return pairs;
}

Group GroupGenerator::next(const EncoderState& state) {
    const Ticks now = airTicks();
    followText(state, now);
    followClock(state.clock, now);
    if (!state.clock.groupsOn)
        skipClockEdges(now);

    const std::uint8_t pty = state.pty <= protocol::group::kPtyMask ? state.pty : 0;
    const auto common =
        static_cast<std::uint16_t>((state.tp ? 1 : 0) << kTpShift | pty << kPtyShift);
    followRtPlus(state);
    followUtf8Texts(state);
    Group group;
    if (clockDue(now)) {
        // The minute edge takes the place; the pattern goes on after it.
        group = clockTime(common);
    } else if (rtPlusDue(state)) {
        group = rtPlus(*state.rtPlus, common);
    } else if (utf8TextDue(state)) {
        group = utf8Text(state, common);
    } else {
        const bool textSlot = slot_ == kRadioTextSlot && radioTextOn_;
        slot_ = static_cast<std::uint8_t>((slot_ + 1) % kPatternLength);
        if (slot_ == 0) {
            if (patternsSinceRtPlus_ < kPatternsPerRtPlus)
                ++patternsSinceRtPlus_;
            utf8PlaceTaken_ = false;
        }
        group = textSlot ? radioText(common) : basic(state, common, now);
    }
    group[0] = state.pi;
    ++groups_;
    return group;
}

void GroupGenerator::followText(const EncoderState& state, Ticks now) {
    // The RadioText: the on-air text, or the one the ASCII command set sets apart.
    const std::string& text = state.radioText ? *state.radioText : state.onAirText;
    const std::uint32_t radioTextGeneration =
        state.radioText ? state.radioTextGeneration : state.textGeneration;
    if (radioTextGeneration != radioTextGeneration_) {
        // Command 60: the text starts from its beginning, as a new RadioText.
        radioTextGeneration_ = radioTextGeneration;
        radioTextOn_ = true;
        if (state.textTogglesAb || !abFlagSet_)
            abFlag_ = !abFlag_;
        abFlagSet_ = true;
        const std::size_t length = std::min(text.size(), kRadioTextLength);
        radioText_.fill(' ');
        std::copy_n(text.begin(), length, radioText_.begin());
        if (length < kRadioTextLength) {
            radioText_[length] = kRadioTextEnd;
            radioTextSegments_ = static_cast<std::uint8_t>(length / kRadioTextSegmentLength + 1);
        } else {
            radioTextSegments_ = kRadioTextLength / kRadioTextSegmentLength;
        }
        rtSegment_ = 0;
    }
    if (state.textGeneration != textGeneration_) {
        textGeneration_ = state.textGeneration;
        // The PS starts over with the next cycle; its beat from now.
        psNewText_ = true;
        lastStep_ = now;
        return;
    }
    if (!psSteps(state)) {
        // The first step after stepping resumes comes a whole period later.
        lastStep_ = now;
    }
}

void GroupGenerator::followRtPlus(const EncoderState& state) {
    if (state.rtPlusGeneration == rtPlusGeneration_)
        return;
    rtPlusGeneration_ = state.rtPlusGeneration;
    rtPlusGroups_ = 0;
    patternsSinceRtPlus_ = kPatternsPerRtPlus;
}

bool GroupGenerator::rtPlusDue(const EncoderState& state) const {
    return state.rtPlus && radioTextOn_ && slot_ == 0 && patternsSinceRtPlus_ >= kPatternsPerRtPlus;
}

Group GroupGenerator::rtPlus(const protocol::RtPlusTags& tags, std::uint16_t common) {
    const bool announce = rtPlusGroups_ % kRtPlusPerAnnouncement == 0;
    ++rtPlusGroups_;
    patternsSinceRtPlus_ = 0;
    Group group{};
    if (announce) {
        // 3A: the application group's type code in block B, the RT+ template in C, the AID in D.
        group[1] = static_cast<std::uint16_t>(kType3A | common |
                                              typeCode(protocol::kRtPlusGroupType, false));
        group[2] = protocol::kRtPlusTemplate;
        group[3] = protocol::kRtPlusAid;
        return group;
    }
    const protocol::RtPlusBits bits = protocol::rtPlusBits(tags);
    group[1] = static_cast<std::uint16_t>(kType11A | common | bits.blockB);
    group[2] = bits.blockC;
    group[3] = bits.blockD;
    return group;
}

void GroupGenerator::followUtf8Texts(const EncoderState& state) {
    if (state.longPsGeneration != longPsGeneration_) {
        longPsGeneration_ = state.longPsGeneration;
        longPs_ =
            protocol::utf8Segments(state.longPs.value_or(std::string()), protocol::kLongPsBytes);
        longPsSegment_ = 0;
    }
    if (state.ertGeneration != ertGeneration_) {
        ertGeneration_ = state.ertGeneration;
        ert_ = protocol::utf8Segments(state.ert.value_or(std::string()), protocol::kErtBytes);
        ertSegment_ = 0;
        ertPlaces_ = 0;  // a new text is announced first
    }
}

bool GroupGenerator::utf8TextDue(const EncoderState& state) const {
    return slot_ == 0 && !utf8PlaceTaken_ && (state.longPs || state.ert);
}

Group GroupGenerator::utf8Text(const EncoderState& state, std::uint16_t common) {
    utf8PlaceTaken_ = true;
    const bool ertPlace = state.ert && (ertTurn_ || !state.longPs);
    ertTurn_ = !ertPlace;
    Group group{};
    if (!ertPlace) {
        const std::uint8_t segment = longPsSegment_;
        longPsSegment_ = static_cast<std::uint8_t>((segment + 1) % longPs_.count);
        group[1] = static_cast<std::uint16_t>(kType15A | common | segment);
        group[2] = longPs_.blockC(segment);
        group[3] = longPs_.blockD(segment);
        return group;
    }
    const bool announce = ertPlaces_ % kErtPerAnnouncement == 0;
    ++ertPlaces_;
    if (announce) {
        group[1] =
            static_cast<std::uint16_t>(kType3A | common | typeCode(protocol::kErtGroupType, false));
        group[2] = protocol::kErtUtf8Message;
        group[3] = protocol::kErtAid;
        return group;
    }
    const std::uint8_t segment = ertSegment_;
    ertSegment_ = static_cast<std::uint8_t>((segment + 1) % ert_.count);
    group[1] = static_cast<std::uint16_t>(kType12A | common | segment);
    group[2] = ert_.blockC(segment);
    group[3] = ert_.blockD(segment);
    return group;
}

// At the start of a PS cycle: the window the cycle carries, the only place where it changes.
void GroupGenerator::followPs(const EncoderState& state, Ticks now) {
    const std::string& text = state.onAirText;
    if (psNewText_) {
        psNewText_ = false;
        psOffset_ = 0;
        ps_ = psWindow(text, 0);
        psCycles_ = 0;
        return;
    }
    if (!psSteps(state) || psCycles_ < kPsHoldCycles)
        return;
    // A receiver has the window once segment 3 is in: a step goes with the first cycle that
    // ends at or after it, so that it shows neither before its time nor a cycle late.
    const Ticks shownAt = now + kPsCycleTicks;
    const Ticks period = state.switchTimeSeconds * kTicksPerSecond;
    if (shownAt < lastStep_ + period)
        return;
    psOffset_ = nextPsOffset(psOffset_, text.size(), state.charsPerStep);
    ps_ = psWindow(text, psOffset_);
    psCycles_ = 0;
    // Steps keep to their own beat rather than to cycle starts; only when a shorter time
    // between changes left the beat far behind does it start again from this step.
    lastStep_ += period;
    if (shownAt >= lastStep_ + period)
        lastStep_ = shownAt;
}

void GroupGenerator::followClock(const ClockState& clock, Ticks now) {
    if (clock.sets == clockSets_)
        return;
    // Command 52 gives a minute without seconds: the moment it takes effect is that minute's
    // edge, announced at once, and the clock runs on from there. An hour or minute out of range
    // carries into the next day or hour, as a clock would.
    clockSets_ = clock.sets;
    clockOn_ = clock.set;
    clockMinutes_ = std::uint64_t{mjdFromDateWord(clock.dateWord)} * kMinutesPerDay +
                    std::uint64_t{clock.hour} * 60 + clock.minute;
    clockOffset_ = clock.offsetHalfHours;
    clockSetAt_ = now;
    // A clock set with seconds (UECP) has its next minute edge that much sooner; the group
    // that announces the setting still goes out at once.
    clockSecond_ = Ticks{std::min<std::uint8_t>(clock.second, 59)} * kTicksPerSecond;
    nextEdge_ = 0;
}

bool GroupGenerator::clockDue(Ticks now) const {
    if (!clockOn_)
        return false;
    if (nextEdge_ == 0)
        return now >= clockSetAt_;
    return now >= clockSetAt_ + nextEdge_ * kTicksPerMinute - clockSecond_;
}

void GroupGenerator::skipClockEdges(Ticks now) {
    // While the clock's groups are off, its edges pass unannounced.
    while (clockDue(now))
        ++nextEdge_;
}

Group GroupGenerator::basic(const EncoderState& state, std::uint16_t common, Ticks now) {
    const std::uint8_t segment = psSegment_;
    if (segment == 0) {
        followPs(state, now);
        // A static PS (UECP) changes between whole PS cycles too, never half way through one.
        staticPs_.reset();
        if (state.staticPs)
            staticPs_ = psWindow(*state.staticPs, 0);
    }
    psSegment_ = static_cast<std::uint8_t>((segment + 1) % kPsSegments);
    if (segment == kPsSegments - 1 && psCycles_ < kPsHoldCycles)
        ++psCycles_;
    // IEC 62106: segment 0 carries d3, 1 d2, 2 d1, 3 d0.
    const std::array<bool, kPsSegments> di = {state.di.dynamicPty, state.di.compressed,
                                              state.di.artificialHead, state.di.stereo};
    const AfPairs af = afPairs(state);
    const std::size_t afIndex = afPair_ % af.count;
    afPair_ = afIndex + 1;

    Group group{};
    group[1] = static_cast<std::uint16_t>(kType0A | common | (state.ta ? 1 : 0) << kTaShift |
                                          (state.ms ? 1 : 0) << kMsShift |
                                          (di[segment] ? 1 : 0) << kDiShift | segment);
    group[2] = af.blockC[afIndex];
    const PsText& ps = onAirPs();
    group[3] = pair(ps[2 * segment], ps[2 * segment + 1]);
    return group;
}

Group GroupGenerator::radioText(std::uint16_t common) {
    const std::uint8_t segment = rtSegment_;
    rtSegment_ = static_cast<std::uint8_t>((segment + 1) % radioTextSegments_);
    const std::size_t at = segment * kRadioTextSegmentLength;
    Group group{};
    group[1] =
        static_cast<std::uint16_t>(kType2A | common | (abFlag_ ? 1 : 0) << kAbShift | segment);
    group[2] = pair(radioText_[at], radioText_[at + 1]);
    group[3] = pair(radioText_[at + 2], radioText_[at + 3]);
    return group;
}

Group GroupGenerator::clockTime(std::uint16_t common) {
    // IEC 62106 group 4A: MJD in 17 bits (two in block B, fifteen in block C), UTC hour in 5
    // bits (one in C, four in D), minute in 6 bits, then the local offset's sign and its size
    // in half hours.
    const std::uint64_t minutes = clockMinutes_ + nextEdge_;
    ++nextEdge_;
    const auto mjd = static_cast<std::uint32_t>(minutes / kMinutesPerDay);
    const auto hour = static_cast<std::uint32_t>(minutes % kMinutesPerDay / 60);
    const auto minute = static_cast<std::uint32_t>(minutes % 60);
    const int offset = clockOffset_;
    const auto size = static_cast<std::uint32_t>(std::min(std::abs(offset), kMaxOffsetHalfHours));

    Group group{};
    group[1] = static_cast<std::uint16_t>(kType4A | common | (mjd >> 15 & 0x3));
    group[2] = static_cast<std::uint16_t>((mjd & 0x7FFF) << 1 | hour >> 4);
    group[3] = static_cast<std::uint16_t>((hour & 0xF) << 12 | minute << 6 |
                                          (offset < 0 ? 1u : 0u) << 5 | size);
    return group;
}

void appendGroupLine(std::string& out, const Group& group) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    char line[kGroupLineLength];
    char* p = line;
    for (const std::uint16_t block : group) {
        *p++ = kDigits[block >> 12];
        *p++ = kDigits[block >> 8 & 0xF];
        *p++ = kDigits[block >> 4 & 0xF];
        *p++ = kDigits[block & 0xF];
        *p++ = ' ';
    }
    line[kGroupLineLength - 1] = '\n';
    out.append(line, kGroupLineLength);
}

}  // namespace kem::emulator
