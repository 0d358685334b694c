/*
 * Decides field by field whose value stands when the settings file changes under an open window,
 * from three configurations: the baseline, the window and the reloaded file. merge() computes the
 * outcome and leaves the baseline alone; follow() moves the baseline afterwards and needs the
 * window as it was before the merge. Both reach the members through one switch, so that comparing
 * and copying agree on them.
 */
#include "field_baseline.h"

#include <utility>

namespace kem::settings {
namespace {

// Leaving an enumerator out still compiles: the array's tail would be zero, which is Field::Port,
// and merge() would pass over the forgotten field.
constexpr std::array<Field, kFieldCount> kFields{
    Field::Port,
    Field::ProgrammeServiceName,
    Field::ProgrammeIdentification,
    Field::OutputText,
    Field::TrafficProgramme,
    Field::TrafficAnnouncement,
    Field::Music,
    Field::Stereo,
    Field::ArtificialHead,
    Field::Compressed,
    Field::NoStaticProgrammeType,
    Field::ProgrammeType,
    Field::Af1,
    Field::Af2,
    Field::Af3,
    Field::SwitchTime,
    Field::SymbolCount,
    Field::WordMode,
    Field::AutomaticClock,
    Field::OutputMonitor,
};

std::u32string joined(const panels::FragmentTexts& fragments) {
    std::u32string text;
    for (const std::u32string& fragment : fragments)
        text += fragment;
    return text;
}

// Calls `visit` with the member of each configuration that holds `field`.
template <typename A, typename B, typename Visit>
auto onField(A& a, B& b, Field field, Visit visit) {
    switch (field) {
        case Field::Port:
            return visit(a.port, b.port);
        case Field::ProgrammeServiceName:
            return visit(a.programmeServiceName, b.programmeServiceName);
        case Field::ProgrammeIdentification:
            return visit(a.programmeIdentification, b.programmeIdentification);
        case Field::OutputText:
            return visit(a.fragments, b.fragments);
        case Field::TrafficProgramme:
        case Field::TrafficAnnouncement:
        case Field::Music:
        case Field::Stereo:
        case Field::ArtificialHead:
        case Field::Compressed:
        case Field::NoStaticProgrammeType:
            // The labels above are exactly the range flagOf accepts, so the optional dereferenced
            // here is never empty.
            return visit(a.flags[*flagOf(field)], b.flags[*flagOf(field)]);
        case Field::ProgrammeType:
            return visit(a.programmeTypeIndex, b.programmeTypeIndex);
        case Field::Af1:
        case Field::Af2:
        case Field::Af3:
            return visit(a.af[*afOf(field)], b.af[*afOf(field)]);
        case Field::SwitchTime:
            return visit(a.switchTime, b.switchTime);
        case Field::SymbolCount:
            return visit(a.symbolCount, b.symbolCount);
        case Field::WordMode:
            return visit(a.wordMode, b.wordMode);
        case Field::AutomaticClock:
            return visit(a.automaticClock, b.automaticClock);
        case Field::OutputMonitor:
            break;
    }
    return visit(a.outputMonitor, b.outputMonitor);
}

}  // namespace

std::optional<std::size_t> flagOf(Field field) {
    if (field < Field::TrafficProgramme || field > Field::NoStaticProgrammeType)
        return std::nullopt;
    // Relies on the flags standing together in the enum, in the order of Configuration::flags:
    // Music is 6 and TrafficProgramme 4, which gives index 2.
    return static_cast<std::size_t>(field) - static_cast<std::size_t>(Field::TrafficProgramme);
}

std::optional<std::size_t> afOf(Field field) {
    if (field < Field::Af1 || field > Field::Af3)
        return std::nullopt;
    return static_cast<std::size_t>(field) - static_cast<std::size_t>(Field::Af1);
}

const std::array<Field, kFieldCount>& allFields() {
    return kFields;
}

bool sameValue(const Configuration& a, const Configuration& b, Field field) {
    // Fragments "AB", "C" and "A", "BC" both join to "ABC" and count as equal; onField would
    // compare them piece by piece.
    if (field == Field::OutputText)
        return joined(a.fragments) == joined(b.fragments);
    return onField(a, b, field, [](const auto& x, const auto& y) { return x == y; });
}

void copyField(Configuration& to, const Configuration& from, Field field) {
    onField(to, from, field, [](auto& x, const auto& y) { x = y; });
}

bool FieldBaseline::isEdited(const Configuration& window, Field field) const {
    return !sameValue(window, values_, field);
}

Merge FieldBaseline::merge(const Configuration& window, const Configuration& reloaded) const {
    Merge result{window, {}, {}};
    for (const Field field : kFields) {
        // Comes before the edit test, so a field where the operator typed what the file now holds
        // lands in neither list.
        if (sameValue(window, reloaded, field))
            continue;
        // With baseline 4 and file 6, a window at 4 takes the 6, while a window at 7 keeps its 7.
        if (isEdited(window, field)) {
            result.kept.push_back(field);
        } else {
            copyField(result.window, reloaded, field);
            result.taken.push_back(field);
        }
    }
    return result;
}

void FieldBaseline::follow(const Configuration& windowBefore, const Configuration& reloaded,
                           const Configuration& shown) {
    Configuration next = shown;
    for (const Field field : kFields) {
        // Tested on the window before the merge, because in `shown` a field that has just taken
        // the file's value would differ from the old baseline and look edited. With baseline 4,
        // window 7 and file 6, the baseline becomes 6 and the 7 still counts as edited.
        if (isEdited(windowBefore, field))
            copyField(next, reloaded, field);
    }
    values_ = std::move(next);
}

}  // namespace kem::settings
