#include "playout_line.h"

#include <algorithm>
#include <array>

namespace kem::ctl {
namespace {

enum class Field : std::uint8_t { Text, Artist, Title };

struct FieldName {
    std::string_view name;
    Field field;
};

// The playout systems' aliases of the RadioText command of the ASCII family (RT1) are all one
// title here: the output text is both the dynamic name and the RadioText.
constexpr std::array<FieldName, 7> kFields{{
    {"TEXT", Field::Text},
    {"RT", Field::Text},
    {"RT1", Field::Text},
    {"DPS", Field::Text},
    {"DPS1", Field::Text},
    {"ARTIST", Field::Artist},
    {"TITLE", Field::Title},
}};

bool sameNoCase(std::string_view a, std::string_view b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == y; });
}

PlayoutItem itemOf(std::optional<std::string> artist, std::optional<std::string> title) {
    PlayoutItem item;
    if (artist && title)
        item.text = *artist + " - " + *title;
    else
        item.text = artist ? *artist : title.value_or("");
    item.artist = std::move(artist);
    item.title = std::move(title);
    return item;
}

}  // namespace

void PlayoutLineReader::feed(std::string_view bytes, const Take& take) {
    for (const char c : bytes) {
        if (c == '\r' || c == '\n') {
            endLine(take);
        } else if (!skipping_) {
            if (partial_.size() == kMaxPlayoutLine) {
                partial_.clear();
                skipping_ = true;
                take(Line{{}, true});
            } else {
                partial_ += c;
            }
        }
    }
}

void PlayoutLineReader::finish(const Take& take) {
    endLine(take);
}

void PlayoutLineReader::abandon(const Take& take) {
    if (!skipping_)
        take(Line{{}, true});
    partial_.clear();
    skipping_ = false;
}

void PlayoutLineReader::endLine(const Take& take) {
    if (!skipping_ && !partial_.empty())
        take(Line{std::move(partial_), false});
    partial_.clear();
    skipping_ = false;
}

PlayoutParser::Result PlayoutParser::take(std::string_view line,
                                          std::optional<encoder::TextEncoding> named) {
    if (line.starts_with('*'))
        line.remove_prefix(1);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return {PlayoutAnswer::Unknown, {}};  // a query, or no command of ours
    const std::string_view name = line.substr(0, equals);
    const auto* found = std::find_if(kFields.begin(), kFields.end(),
                                     [&](const FieldName& f) { return sameNoCase(name, f.name); });
    if (found == kFields.end())
        return {PlayoutAnswer::Unknown, {}};
    encoder::TextReading reading = reading_;
    if (named)
        reading.forced = named;
    encoder::IncomingText incoming = encoder::incomingTitle(line.substr(equals + 1), reading);
    if (!incoming.taken())
        return {PlayoutAnswer::BadValue, {}};
    std::string value = std::move(incoming.utf8);

    Result result;
    switch (found->field) {
        case Field::Text:
            if (std::optional<PlayoutItem> lone = flush())
                result.items.push_back(std::move(*lone));
            result.items.push_back(PlayoutItem{std::move(value), std::nullopt, std::nullopt});
            break;
        case Field::Artist:
        case Field::Title: {
            std::optional<std::string>& slot = found->field == Field::Artist ? artist_ : title_;
            // A second one of the same kind before its partner came: the first stood alone.
            if (slot) {
                if (std::optional<PlayoutItem> lone = flush())
                    result.items.push_back(std::move(*lone));
            }
            slot = std::move(value);
            if (artist_ && title_)
                result.items.push_back(*flush());
            break;
        }
    }
    return result;
}

std::optional<PlayoutItem> PlayoutParser::flush() {
    if (!waiting())
        return std::nullopt;
    PlayoutItem item = itemOf(std::move(artist_), std::move(title_));
    artist_.reset();
    title_.reset();
    return item;
}

}  // namespace kem::ctl
