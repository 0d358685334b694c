/*
 * Turns what a receiver decodes from sampled input into text or JSON lines, and judges it against
 * what the settings should put on air. Both runs share one loop: decodeAll feeds the receiver in
 * short steps and hands the time reached to a callback, which looks at the receiver's current
 * view. The monitor prints when that view changes; the verification keeps an episode of difference
 * for each field and reports after the input ends. Times are counted from samples fed, not from a
 * clock, so a recording gives the same figures however fast it is read.
 */
#include "off_air.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "date_word.h"
#include "messages.h"
#include "read_back.h"
#include "show.h"
#include "spaces.h"

namespace kem::ctl {
namespace {

using encoder::ReadField;
using receiver::StationView;

// What is read from the input at a time: the times printed are as fine as this.
constexpr double kStepSeconds = 0.05;

std::string seconds(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

std::string hex4(std::uint16_t value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value);
    return buffer;
}

// The sum is a frequency in tenths of a megahertz, split with integer arithmetic so that no
// rounding comes in: 1043 gives "104.3" and 990 gives "99.0".
std::string megahertz(std::uint8_t code) {
    const int tenths = protocol::kAfCodeOffset + code;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The sign is printed on its own and the rest from the absolute value, since an offset of -1 half
// hour has 0 whole hours and would lose its minus: -1 gives "-0:30", -7 gives "-3:30" and 4 gives
// "+2:00".
std::string clockText(const receiver::ClockTime& clock) {
    const protocol::CalendarDate date = protocol::calendarDateOfMjd(clock.mjd);
    char buffer[64];
    const int offset = clock.offsetHalfHours;
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02u:%02u UTC, offset %c%d:%02d",
                  date.year, date.month, date.day, clock.hour, clock.minute, offset < 0 ? '-' : '+',
                  std::abs(offset) / 2, std::abs(offset) % 2 * 30);
    return buffer;
}

// Start and length count RDS character codes, so the cut is made before the conversion to UTF-8,
// where one code can become several bytes. A start at or past the end gives an empty string, as
// substr would throw past the end; a length that runs over is cut by substr. From a text of 10
// codes, start 8 and length 5 give the last 2.
std::string tagText(const protocol::RtPlusTag& tag, const std::optional<std::string>& text) {
    if (!text || tag.start >= text->size())
        return {};
    return receiver::rdsTextUtf8(text->substr(tag.start, tag.length));
}

// A tag of length 0 points at no text and is left out. A tag that came before its radio text is
// still listed by type, with the empty result of tagText.
std::string rtPlusText(const protocol::RtPlusTags& tags, const std::optional<std::string>& text) {
    std::string out = std::string(tags.running ? "running" : "not running") + ", toggle " +
                      (tags.toggle ? "1" : "0");
    for (const protocol::RtPlusTag& tag : tags.tags) {
        if (tag.length == 0)
            continue;
        out += "; type " + std::to_string(tag.contentType) + " \"" +
               terminalText(tagText(tag, text)) + "\"";
    }
    return out;
}

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

std::string quoted(const std::string& codes) {
    return "\"" + terminalText(receiver::rdsTextUtf8(codes)) + "\"";
}

// "none" stands for a list that exists and is empty; callers deal with a list not received before
// they come here.
std::string afText(const std::vector<std::uint8_t>& codes) {
    if (codes.empty())
        return "none";
    std::string out;
    for (const std::uint8_t code : codes)
        out += (out.empty() ? "" : " ") + megahertz(code);
    return out;
}

}  // namespace

// Each test also asks that the new value is there, so a field that was lost gives no line, and the
// result can be empty although the two views differ.
std::string viewChanges(const StationView& before, const StationView& now, double at) {
    std::string out;
    const auto line = [&](const char* name, const std::string& value) {
        out += seconds(at) + " s  " + name + " " + value + "\n";
    };
    if (now.pi != before.pi && now.pi)
        line("PI", hex4(*now.pi));
    if (now.ps != before.ps && now.ps)
        line("PS", quoted(*now.ps));
    if (now.pty != before.pty && now.pty)
        line("PTY", std::to_string(*now.pty));
    if (now.tp != before.tp && now.tp)
        line("TP", yesNo(*now.tp));
    if (now.ta != before.ta && now.ta)
        line("TA", yesNo(*now.ta));
    if (now.ms != before.ms && now.ms)
        line("MS", *now.ms ? "music" : "speech");
    if (now.di != before.di && now.di)
        line("DI", std::to_string(*now.di));
    if (now.afCodes != before.afCodes && now.afCodes)
        line("AF", afText(*now.afCodes));
    // A flip of the A/B flag is told even when the text stays the same, since in RDS the flip
    // marks a new message.
    if ((now.radioText != before.radioText || now.textAb != before.textAb) && now.radioText)
        line(*now.textAb ? "RT(B)" : "RT(A)", quoted(*now.radioText));
    if (now.clock != before.clock && now.clock)
        line("CT", clockText(*now.clock));
    // The tags hold positions, not words, so a new radio text changes what they point at: the line
    // is printed again even when the tags themselves are unchanged.
    if ((now.rtPlus != before.rtPlus || now.radioText != before.radioText) && now.rtPlus)
        line("RT+", rtPlusText(*now.rtPlus, now.radioText));
    return out;
}

// "seconds" opens the object without a comma, and whatever follows goes through member(), which
// puts one in front. The value given to member() must already be valid JSON: strings with their
// quotes, numbers and null bare.
std::string viewJson(const StationView& v, const receiver::BlockCounts& counts, double at) {
    std::string out = "{\"seconds\": " + seconds(at);
    const auto member = [&out](const char* key, const std::string& value) {
        out += ", \"" + std::string(key) + "\": " + value;
    };
    const auto flag = [](const std::optional<bool>& value) {
        return value ? std::string(*value ? "true" : "false") : std::string("null");
    };
    const auto text = [](const std::optional<std::string>& codes) {
        return codes ? jsonString(receiver::rdsTextUtf8(*codes)) : std::string("null");
    };
    member("pi", v.pi ? "\"" + hex4(*v.pi) + "\"" : "null");
    member("ps", text(v.ps));
    member("pty", v.pty ? std::to_string(*v.pty) : "null");
    member("tp", flag(v.tp));
    member("ta", flag(v.ta));
    member("ms", flag(v.ms));
    member("di", v.di ? std::to_string(*v.di) : "null");
    // Frequencies go out as bare numbers, such as [99.0, 104.3]. A list received empty gives [],
    // which a reader can tell from the null of a list not received.
    if (v.afCodes) {
        std::string list;
        for (const std::uint8_t code : *v.afCodes)
            list += (list.empty() ? "" : ", ") + megahertz(code);
        member("afMHz", "[" + list + "]");
    } else {
        member("afMHz", "null");
    }
    member("text", text(v.radioText));
    member("textAB", v.textAb ? std::string(*v.textAb ? "\"B\"" : "\"A\"") : "null");
    if (v.clock) {
        const protocol::CalendarDate date = protocol::calendarDateOfMjd(v.clock->mjd);
        char buffer[96];
        std::snprintf(buffer, sizeof buffer,
                      "{\"date\": \"%04d-%02d-%02d\", \"utc\": \"%02u:%02u\", "
                      "\"offsetHalfHours\": %d}",
                      date.year, date.month, date.day, v.clock->hour, v.clock->minute,
                      v.clock->offsetHalfHours);
        member("clock", buffer);
    } else {
        member("clock", "null");
    }
    // Start and length are passed on as the tag gave them, in RDS codes, so they are not byte
    // offsets into the UTF-8 "text" beside them, which is also shorter than the length when the
    // tag runs past the end of the radio text.
    if (v.rtPlus) {
        std::string tags;
        for (const protocol::RtPlusTag& tag : v.rtPlus->tags) {
            if (tag.length == 0)
                continue;
            tags += std::string(tags.empty() ? "" : ", ") +
                    "{\"type\": " + std::to_string(tag.contentType) +
                    ", \"start\": " + std::to_string(tag.start) +
                    ", \"length\": " + std::to_string(tag.length) +
                    ", \"text\": " + jsonString(tagText(tag, v.radioText)) + "}";
        }
        member("rtPlus", std::string("{\"running\": ") + (v.rtPlus->running ? "true" : "false") +
                             ", \"toggle\": " + (v.rtPlus->toggle ? "true" : "false") +
                             ", \"tags\": [" + tags + "]}");
    } else {
        member("rtPlus", "null");
    }
    member("blocks", std::to_string(counts.blocks));
    member("blocksWrong", std::to_string(counts.bad));
    member("blocksCorrected", std::to_string(counts.corrected));
    return out + "}\n";
}

namespace {

// Reads `source` to its end a step at a time, calling `step` with the receiver after each.
template <typename Step>
double decodeAll(receiver::SampleSource& source, receiver::Receiver& radio,
                 platform::StopSignal* stop, Step step) {
    std::vector<float> samples;
    std::uint64_t done = 0;
    // At 250000 samples a second a step is 12500 samples. The lower bound matters for a rate under
    // 20, where the product truncates to 0 and a read of no samples would pass for the end of the
    // input.
    const auto most =
        std::max<std::size_t>(1, static_cast<std::size_t>(source.rate() * kStepSeconds));
    for (;;) {
        // Asked between steps, so a stop leaves the loop in the normal way and the callers still
        // print their closing lines for what was decoded so far.
        if (stop && stop->takeRequest())
            break;
        source.read(samples, most);
        if (samples.empty())
            break;
        // The groups are taken and dropped, as the callbacks here read the view and the counts
        // alone.
        radio.feed(samples.data(), samples.size());
        (void)radio.takeGroups();
        // Counted before the callback, so the time it gets is the end of the step just fed: the
        // first full step reports about 0.05 s, not 0.
        done += samples.size();
        step(static_cast<double>(done) / source.rate());
    }
    return static_cast<double>(done) / source.rate();
}

// The share of wrong blocks is left out while no block has come, which avoids a division by zero.
// With 3 wrong of 200 it reads "(1.50%)".
std::string blockLine(const receiver::BlockCounts& counts, double at) {
    std::string out = seconds(at) + " s  blocks " + std::to_string(counts.blocks) + ", wrong " +
                      std::to_string(counts.bad);
    if (counts.blocks > 0) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " (%.2f%%)",
                      100.0 * static_cast<double>(counts.bad) / static_cast<double>(counts.blocks));
        out += buffer;
    }
    return out + ", corrected " + std::to_string(counts.corrected) + "\n";
}

}  // namespace

// Starts from an empty view, so the first fields to arrive count as changes and nothing is printed
// before them. The closing line comes in any case, even for an input without samples.
ExitStatus runMonitor(receiver::SampleSource& source, bool json, std::ostream& out,
                      platform::StopSignal* stop) {
    receiver::Receiver radio(source.rate());
    StationView shown;
    const double end = decodeAll(source, radio, stop, [&](double at) {
        // The counts are not part of this test, or growing block counts would cause output without
        // any news of the station. In JSON they are brought up to date with each printed view and
        // in the closing line.
        if (radio.view() == shown)
            return;
        out << (json ? viewJson(radio.view(), radio.counts(), at)
                     : viewChanges(shown, radio.view(), at))
            << std::flush;
        // Has to follow the printing, because viewChanges needs the previous view to find what is
        // new.
        shown = radio.view();
    });
    out << (json ? viewJson(radio.view(), radio.counts(), end) : blockLine(radio.counts(), end))
        << std::flush;
    return ExitStatus::Done;
}

// Splits the expectation in two: the PS becomes a list of acceptable pages, the other fields stay
// single values. The library prepares the texts, so that they are compared in the same character
// codes as the received ones.
OnAirExpectation onAirExpectation(encoder::EncoderLibrary& library,
                                  const encoder::EncoderConfiguration& expected,
                                  bool psStepsThroughText) {
    OnAirExpectation result;
    result.fields = expected;
    const auto prepared = [&library](const std::string& ansi) {
        return std::string(text::withoutEndSpaces(library.strOutRds(ansi)));
    };
    if (expected.ps && !psStepsThroughText) {
        // Cut or filled to exactly 8 codes, since the received PS is compared whole: "ABC" becomes
        // "ABC" and five spaces.
        std::string page = library.strOutRds(*expected.ps).substr(0, protocol::kPsLength);
        page.resize(protocol::kPsLength, ' ');
        result.psPages.push_back(page);
    } else if (expected.radioText) {
        // The encoder's dynamic PS: the PS steps through the text, read as a ring with one space
        // after it; a text of 8 or fewer stands still.
        std::string ring = prepared(*expected.radioText);
        // Without the filling a short text could not equal a page of 8. An empty prepared text
        // gives one page of 8 spaces.
        if (ring.size() <= protocol::kPsLength) {
            ring.resize(protocol::kPsLength, ' ');
            result.psPages.push_back(ring);
        } else {
            // One page starts at each position of the ring, wrapping at its end. "ABCDEFGHI"
            // becomes a ring of 10 with its space, so 10 pages: "ABCDEFGH", "BCDEFGHI", "CDEFGHI
            // ", "DEFGHI A" and so on.
            ring += ' ';
            for (std::size_t at = 0; at < ring.size(); ++at) {
                std::string page;
                for (std::size_t i = 0; i < protocol::kPsLength; ++i)
                    page += ring[(at + i) % ring.size()];
                result.psPages.push_back(page);
            }
        }
    }
    if (expected.radioText)
        result.fields.radioText = prepared(*expected.radioText);
    // Cleared because the PS is judged by psPages; a value left here would be a second, unused
    // expectation.
    result.fields.ps.reset();
    return result;
}

// Fields without an expected value are skipped. For the others the optionals are compared
// directly, so a field not yet received is unequal to its expected value and is listed. An empty
// result means that everything compared is right at this moment.
std::vector<ReadField> offAirDifferences(const OnAirExpectation& e, const StationView& v) {
    std::vector<ReadField> fields;
    const auto check = [&fields](bool expected, bool same, ReadField field) {
        if (expected && !same)
            fields.push_back(field);
    };
    const encoder::EncoderConfiguration& f = e.fields;
    check(f.pi.has_value(), v.pi == f.pi, ReadField::Pi);
    // Any page will do, since the view may be read at any point of the stepping.
    check(!e.psPages.empty(),
          v.ps && std::find(e.psPages.begin(), e.psPages.end(), *v.ps) != e.psPages.end(),
          ReadField::Ps);
    check(f.tp.has_value(), v.tp == f.tp, ReadField::Tp);
    check(f.ta.has_value(), v.ta == f.ta, ReadField::Ta);
    check(f.ms.has_value(), v.ms == f.ms, ReadField::Ms);
    check(f.pty.has_value(), v.pty == f.pty, ReadField::Pty);
    check(f.di.has_value(), v.di == f.di, ReadField::Di);
    // The order of the list is the encoder's: the same frequencies are the same list.
    const auto sorted = [](std::vector<std::uint8_t> codes) {
        std::sort(codes.begin(), codes.end());
        return codes;
    };
    // The fallback for a missing list is needed because the arguments are worked out before
    // check() looks at whether the field is expected. Sorting keeps repeats, so a code listed
    // twice on one side and once on the other is a difference.
    check(f.af.has_value(),
          v.afCodes && sorted(*v.afCodes) == sorted(f.af.value_or(std::vector<std::uint8_t>{})),
          ReadField::Af);
    // An expected text that is empty is not compared. The received text loses its end spaces here,
    // as the expected one did in onAirExpectation.
    check(f.radioText.has_value() && !f.radioText->empty(),
          v.radioText &&
              std::string(text::withoutEndSpaces(*v.radioText)) == f.radioText.value_or(""),
          ReadField::RadioText);
    return fields;
}

namespace {

// The optionals are read without a test, so this may be called only for a field that
// offAirDifferences named against the same expectation, which proves that the value is there.
std::string expectedValue(const OnAirExpectation& e, ReadField field) {
    const encoder::EncoderConfiguration& f = e.fields;
    switch (field) {
        case ReadField::Pi:
            return hex4(*f.pi);
        case ReadField::Ps: {
            std::string pages;
            // A long text has as many pages as its ring has positions, so three are shown and " or
            // ..." stands for the rest.
            for (std::size_t i = 0; i < e.psPages.size() && i < 3; ++i)
                pages += (pages.empty() ? "" : " or ") + quoted(e.psPages[i]);
            return e.psPages.size() > 3 ? pages + " or ..." : pages;
        }
        case ReadField::Tp:
            return yesNo(*f.tp);
        case ReadField::Ta:
            return yesNo(*f.ta);
        case ReadField::Ms:
            return *f.ms ? "music" : "speech";
        case ReadField::Pty:
            return std::to_string(*f.pty);
        case ReadField::Di:
            return std::to_string(*f.di);
        case ReadField::Af:
            return afText(*f.af);
        case ReadField::RadioText:
            return quoted(*f.radioText);
    }
    return {};
}

std::string receivedValue(const StationView& v, ReadField field) {
    const auto have = [](bool received, const std::string& value) {
        return received ? value : std::string("nothing");
    };
    switch (field) {
        case ReadField::Pi:
            return have(v.pi.has_value(), v.pi ? hex4(*v.pi) : "");
        case ReadField::Ps:
            return have(v.ps.has_value(), v.ps ? quoted(*v.ps) : "");
        case ReadField::Tp:
            return have(v.tp.has_value(), yesNo(v.tp.value_or(false)));
        case ReadField::Ta:
            return have(v.ta.has_value(), yesNo(v.ta.value_or(false)));
        case ReadField::Ms:
            return have(v.ms.has_value(), v.ms.value_or(false) ? "music" : "speech");
        case ReadField::Pty:
            return have(v.pty.has_value(), std::to_string(v.pty.value_or(0)));
        case ReadField::Di:
            return have(v.di.has_value(), std::to_string(v.di.value_or(0)));
        case ReadField::Af:
            return have(v.afCodes.has_value(), v.afCodes ? afText(*v.afCodes) : "");
        case ReadField::RadioText:
            return have(v.radioText.has_value(), v.radioText ? quoted(*v.radioText) : "");
    }
    return {};
}

// Times are seconds of input. While an episode is open, longest stays 0; it is filled in when the
// episode is closed.
struct Episode {
    double since = 0;
    double longest = 0;
    std::string received;  // what came while it differed, the last of it
};

}  // namespace

// Each expected field is either right or in an open episode. Steps open and close episodes, the
// longest one of each field is kept, and the grace is applied at the end, to that one alone:
// several short differences are not added up.
ExitStatus runVerify(const OnAirExpectation& expected, receiver::SampleSource& source,
                     double graceSeconds, std::ostream& out, encoder::Language language,
                     platform::StopSignal* stop) {
    receiver::Receiver radio(source.rate());
    std::map<ReadField, Episode> open;     // differing now, since when
    std::map<ReadField, Episode> longest;  // the longest difference of each field
    const auto close = [&](ReadField field, const Episode& episode, double at) {
        Episode& worst = longest[field];
        // Equal lengths go to the later episode, and an episode of length 0 still replaces the
        // fresh entry. A field wrong from 0 to 2.5 s and again from 10 to 14 s keeps the second,
        // with since 10 and longest 4.
        if (at - episode.since >= worst.longest) {
            worst = episode;
            worst.longest = at - episode.since;
        }
    };
    const auto compare = [&](double at) {
        const std::vector<ReadField> now = offAirDifferences(expected, radio.view());
        for (auto it = open.begin(); it != open.end();) {
            // The field came right in this step. The episode keeps the value noted in the step
            // before, so the report shows what was wrong and not the right value that ended it.
            if (std::find(now.begin(), now.end(), it->first) == now.end()) {
                close(it->first, it->second, at);
                it = open.erase(it);
            } else {
                it->second.received = receivedValue(radio.view(), it->first);
                ++it;
            }
        }
        for (const ReadField field : now) {
            if (!open.contains(field))
                open[field] = {at, 0, receivedValue(radio.view(), field)};
        }
    };
    // How long each field took to come right: from the input's first sample, so for a file the
    // delay from a change made before it was recorded to the change on air.
    const std::vector<ReadField> compared = offAirDifferences(expected, StationView{});
    std::map<ReadField, double> firstRight;
    const auto noteFirstRight = [&](double at) {
        const std::vector<ReadField> now = offAirDifferences(expected, radio.view());
        // The first time is kept, so a field that later goes wrong again does not move it.
        for (const ReadField field : compared) {
            if (!firstRight.contains(field) &&
                std::find(now.begin(), now.end(), field) == now.end())
                firstRight[field] = at;
        }
    };
    // Opens an episode at 0 for each compared field before any sample is read, so the wait for its
    // first arrival counts as a difference.
    compare(0);
    const double end = decodeAll(source, radio, stop, [&](double at) {
        compare(at);
        noteFirstRight(at);
    });
    // A field still wrong at the end has no closing step; without this its last episode would be
    // missing from the report.
    for (const auto& [field, episode] : open)
        close(field, episode, end);
    bool failed = false;
    // With a grace of 5 s, a wrong value for 3 s is told but does not fail the run, 6 s fails it,
    // and exactly 5 s still passes.
    for (const auto& [field, worst] : longest) {
        // Every field differs until it first came: only a wrong value or a long wait is told.
        if (worst.longest <= 0 || (worst.received == "nothing" && worst.longest <= graceSeconds))
            continue;
        out << say(language,
                   worst.longest > graceSeconds ? Message::OffAirDiffered
                                                : Message::OffAirDifferedWithinGrace,
                   {fieldName(field, language), expectedValue(expected, field), worst.received,
                    seconds(worst.longest), seconds(worst.since)})
            << "\n";
        failed = failed || worst.longest > graceSeconds;
    }
    std::string right;
    std::string never;
    // Sorts the fields into those once right, with their time, as in "0.35", and those that never
    // were. A field can be in the first list and still have failed above.
    for (const ReadField field : compared) {
        const auto at = firstRight.find(field);
        std::string& list = at == firstRight.end() ? never : right;
        list += (list.empty() ? "" : ", ") + fieldName(field, language);
        if (at != firstRight.end())
            list += " " + seconds(at->second);
    }
    if (!right.empty())
        out << say(language, Message::OffAirFirstRight, {right}) << "\n";
    if (!never.empty())
        out << say(language, Message::OffAirNeverRight, {never}) << "\n";
    out << blockLine(radio.counts(), end) << std::flush;
    return failed ? ExitStatus::OffAirDiffers : ExitStatus::Done;
}

}  // namespace kem::ctl
