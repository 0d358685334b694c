#include "ini_file.h"

#include <algorithm>
#include <cctype>

#include "letter_case.h"
#include "numbers.h"

namespace kem::text {
namespace {

// A carriage return stays behind when a CRLF file has been converted twice (CR CR LF).
constexpr std::string_view kBlank = " \t\r";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

std::string lookupKey(std::string_view section, std::string_view key) {
    std::string joined;
    joined.reserve(section.size() + 1 + key.size());
    for (const char c : section)
        joined += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    joined += '\n';
    for (const char c : key)
        joined += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return joined;
}

}  // namespace

IniDocument::IniDocument(std::string_view text) {
    lines_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::string section;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        Line parsed{std::string(line), section, {}};
        const std::string_view content = trim(line);
        if (content.starts_with('[') && content.ends_with(']')) {
            section = std::string(trim(content.substr(1, content.size() - 2)));
            parsed.section = section;
        } else if (!content.empty() && content.front() != ';' && content.front() != '#') {
            if (const auto eq = content.find('='); eq != std::string_view::npos)
                parsed.key = std::string(trim(content.substr(0, eq)));
        }
        lines_.push_back(std::move(parsed));
    }
    index();
}

void IniDocument::index() {
    lastLineOf_.clear();
    lastLineOf_.reserve(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!lines_[i].key.empty())
            lastLineOf_[lookupKey(lines_[i].section, lines_[i].key)] = i;
    }
}

std::optional<std::string> IniDocument::value(std::string_view section,
                                              std::string_view key) const {
    const auto found = lastLineOf_.find(lookupKey(section, key));
    if (found == lastLineOf_.end())
        return std::nullopt;
    const std::string_view line = lines_[found->second].text;
    return std::string(trim(line.substr(line.find('=') + 1)));
}

void IniDocument::setValue(std::string_view section, std::string_view key,
                           std::string_view rawValue) {
    std::string newLine = std::string(key) + '=' + std::string(rawValue);
    // The last occurrence is the one read, so that is the one replaced.
    if (const auto found = lastLineOf_.find(lookupKey(section, key)); found != lastLineOf_.end()) {
        lines_[found->second].text = std::move(newLine);
        return;
    }
    // Append after the last non-blank line of the section.
    auto insertAt = lines_.end();
    bool found = false;
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        if (!text::equalAsciiNoCase(it->section, section))
            continue;
        found = true;
        if (!trim(it->text).empty())
            insertAt = it + 1;
    }
    if (!found) {
        if (!lines_.empty() && !trim(lines_.back().text).empty())
            lines_.push_back({"", lines_.back().section, {}});
        lines_.push_back({'[' + std::string(section) + ']', std::string(section), {}});
        insertAt = lines_.end();
    }
    lines_.insert(insertAt, Line{std::move(newLine), std::string(section), std::string(key)});
    index();
}

std::string IniDocument::text() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        out += '\n';
    }
    return out;
}

std::string quoteValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string unquoteValue(std::string_view raw) {
    if (!raw.starts_with('"'))
        return std::string(raw);
    std::string out;
    for (std::size_t i = 1; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"')
            break;
        if (c != '\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const char next = raw[++i];
        switch (next) {
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 'x': {
                const int high = i + 1 < raw.size() ? hexDigit(raw[i + 1]) : -1;
                const int low = i + 2 < raw.size() ? hexDigit(raw[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    out += "\\x";  // not an escape after all: keep it as written
                } else {
                    out += static_cast<char>(high * 16 + low);
                    i += 2;
                }
                break;
            }
            default:
                out += next;  // \\, \" and any other escaped character
        }
    }
    return out;
}

}  // namespace kem::text
