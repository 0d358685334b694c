// The text of the settings file: sections of key=value lines that a person can
// read and edit. Lines the library doesn't manage (other sections, unknown keys,
// comments) are kept as they stand when a value is changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kem::text {

class IniDocument {
public:
    IniDocument() = default;
    // Any text parses; lines that are neither a section, a key nor a comment are kept
    // verbatim and otherwise ignored.
    explicit IniDocument(std::string_view text);

    // The raw value text of `key` in `section` (section and key compare without case),
    // with the white space around it removed; nullopt when absent. The last one wins
    // when a key appears twice.
    [[nodiscard]] std::optional<std::string> value(std::string_view section,
                                                   std::string_view key) const;

    // Replaces the raw value of `key` in `section`, adding the key (and the section)
    // when missing.
    void setValue(std::string_view section, std::string_view key, std::string_view rawValue);

    [[nodiscard]] std::string text() const;

private:
    struct Line {
        std::string text;     // the line as it stands, without its line end
        std::string section;  // section the line belongs to ("" before the first)
        std::string key;      // non-empty for a key=value line
    };
    void index();

    std::vector<Line> lines_;
    // The line of each section and key (lower case, joined by '\n') that value() reads: the last
    // one, so that a read costs the same in a file of any size.
    std::unordered_map<std::string, std::size_t> lastLineOf_;
};

// A text as a quoted INI value: "...", with \\, \", \t, \r, \n and \xHH for the other
// control characters. Everything else, UTF-8 included, stays as it is, so leading and
// trailing spaces, '=', ';' and '#' survive.
[[nodiscard]] std::string quoteValue(std::string_view text);

// The text of a raw INI value: a quoted value is unescaped (anything after its closing
// quote is ignored); an unquoted value is taken as it stands.
[[nodiscard]] std::string unquoteValue(std::string_view raw);

}  // namespace kem::text
