// Code pages with the Windows conversion calls: MultiByteToWideChar for the bytes of a page, and
// WideCharToMultiByte with its best-fit tables for the nearest equivalent of a missing character.
//
// Unlike glibc's //TRANSLIT (codepage_linux.cpp), a best fit is always one byte: "€" in ISO-8859-5
// is '?' here, not "EUR", and "«" is '<' rather than '"'. Windows' tables hold more best fits
// for accented Latin letters in the Cyrillic pages than glibc's ("é" -> 'e' in both). CP1255 and
// CP1258 decode a letter and a following combining mark as two characters; glibc makes one.
// Only single-byte pages and UTF-8 are known: the program never exchanges text in the
// multi-byte ANSI pages (codePageFor), and the API's stateful pages need other rules.
#include <windows.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "codepage.h"
#include "codepage_system.h"

namespace kem::codepage {
namespace {

using detail::utf8SequenceLength;

constexpr char kMissingChar = '?';
constexpr wchar_t kMissingWideChar = L'?';
constexpr char32_t kReplacementChar = 0xFFFD;
// Windows calls take lengths as int: longer texts go through in pieces of this many units.
constexpr std::size_t kPieceLength = std::size_t{1} << 20;

// Unix names of code sets that Windows knows by a number, spelled as canonicalName() leaves them.
struct NamedCodePage {
    std::string_view name;
    UINT id;
};
constexpr std::array kNamedCodePages{
    NamedCodePage{"KOI8R", 20866},   NamedCodePage{"KOI8U", 21866},
    NamedCodePage{"UTF8", CP_UTF8},  NamedCodePage{"ASCII", 20127},
    NamedCodePage{"USASCII", 20127}, NamedCodePage{"ANSIX3.41968", 20127},
};

// ISO 8859 parts as Windows numbers them.
struct IsoPart {
    unsigned part;
    UINT id;
};
constexpr std::array kIsoParts{
    IsoPart{1, 28591}, IsoPart{2, 28592},  IsoPart{3, 28593},  IsoPart{4, 28594},
    IsoPart{5, 28595}, IsoPart{6, 28596},  IsoPart{7, 28597},  IsoPart{8, 28598},
    IsoPart{9, 28599}, IsoPart{13, 28603}, IsoPart{15, 28605},
};
constexpr std::string_view kIsoPrefix = "ISO8859";

// "iso_8859-5" -> "ISO88595", "windows-1251" -> "WINDOWS1251".
std::string canonicalName(std::string_view name) {
    std::string canonical;
    for (const char c : name) {
        if (c == '-' || c == '_' || c == ' ')
            continue;
        canonical.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return canonical;
}

std::optional<unsigned> decimal(std::string_view digits) {
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(digit - '0');
    }
    return value;
}

// The Windows number of the code page that iconv calls `name`: "CP1251", "WINDOWS-1251",
// "IBM866", "KOI8-R", "ISO-8859-5", "UTF-8"; none for a name or number Windows doesn't know.
std::optional<UINT> windowsCodePage(std::string_view name) {
    const std::string canonical = canonicalName(name);
    std::optional<UINT> id;
    for (const std::string_view prefix : {"CP", "WINDOWS", "IBM"})
        if (canonical.starts_with(prefix))
            id = decimal(std::string_view(canonical).substr(prefix.size()));
    if (canonical.starts_with(kIsoPrefix)) {
        const std::optional<unsigned> part =
            decimal(std::string_view(canonical).substr(kIsoPrefix.size()));
        for (const IsoPart& entry : kIsoParts)
            if (part == entry.part)
                id = entry.id;
    }
    for (const NamedCodePage& entry : kNamedCodePages)
        if (canonical == entry.name)
            id = entry.id;
    if (!id || !::IsValidCodePage(*id))
        return std::nullopt;
    return id;
}

bool isIsoPage(UINT id) {
    for (const IsoPart& entry : kIsoParts)
        if (entry.id == id)
            return true;
    return false;
}

// A character that Windows gives a byte of the upper half and that stands for no character:
// the C1 controls, which the Windows pages use for their holes (CP1252 0x81 is U+0081) while
// ISO 8859 defines them there, and the private-use area, where Windows puts the holes of some
// pages (CP874 0xDB on Windows; Wine refuses those bytes instead). ASCII's page has no upper half,
// whatever its best fit makes of the bytes.
bool isHole(char32_t c, UINT id) {
    if (id == 20127)
        return true;
    if (c >= 0x80 && c <= 0x9F)
        return !isIsoPage(id);
    return c >= 0xE000 && c <= 0xF8FF;
}

// Each byte of a single-byte page as a code point; kReplacementChar for bytes it leaves undefined.
using ByteTable = std::array<char32_t, 256>;

ByteTable makeByteTable(UINT id) {
    ByteTable table{};
    for (unsigned value = 0; value < table.size(); ++value) {
        const char byte = static_cast<char>(value);
        std::array<wchar_t, 2> wide{};
        const int units = ::MultiByteToWideChar(id, MB_ERR_INVALID_CHARS, &byte, 1, wide.data(),
                                                static_cast<int>(wide.size()));
        char32_t c = kReplacementChar;
        if (units == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF))
            c = wide[0];
        if (value >= 0x80 && isHole(c, id))
            c = kReplacementChar;
        table[value] = c;
    }
    return table;
}

// The table of page `id`, made at its first use and kept; none for a page that is not single-byte.
const ByteTable* singleByteTable(UINT id) {
    CPINFO info{};
    if (id == CP_UTF8 || !::GetCPInfo(id, &info) || info.MaxCharSize != 1)
        return nullptr;
    static std::mutex mutex;
    static std::map<UINT, ByteTable> tables;
    const std::lock_guard lock(mutex);
    auto found = tables.find(id);
    if (found == tables.end())
        found = tables.emplace(id, makeByteTable(id)).first;
    return &found->second;
}

// The code page named `name`, ready to convert with: UTF-8, or a single-byte page and its table.
struct Converter {
    UINT id{CP_UTF8};
    const ByteTable* table{nullptr};
};

Converter converterFor(const std::string& name) {
    const std::optional<UINT> id = windowsCodePage(name);
    if (id == CP_UTF8)
        return Converter{};
    const ByteTable* table = id ? singleByteTable(*id) : nullptr;
    if (!table)
        throw std::invalid_argument("no conversion between UTF-8 and code page '" + name + "'");
    return Converter{*id, table};
}

// `wide`, one unit a character, to single-byte page `id`; bytes it leaves undefined become '?'.
std::string narrowed(std::wstring_view wide, UINT id, const ByteTable& table) {
    std::string bytes;
    bytes.reserve(wide.size());
    while (!wide.empty()) {
        const std::wstring_view piece = wide.substr(0, kPieceLength);
        std::string out(piece.size(), kMissingChar);
        const int written =
            ::WideCharToMultiByte(id, 0, piece.data(), static_cast<int>(piece.size()), out.data(),
                                  static_cast<int>(out.size()), &kMissingChar, nullptr);
        // A single-byte page writes one byte a unit; anything else leaves the piece as '?'.
        if (written != static_cast<int>(piece.size()))
            out.assign(piece.size(), kMissingChar);
        for (char& byte : out)
            if (table[static_cast<unsigned char>(byte)] == kReplacementChar)
                byte = kMissingChar;
        bytes += out;
        wide.remove_prefix(piece.size());
    }
    return bytes;
}

// Each well-formed UTF-8 sequence of `utf8` kept, each byte of a malformed one made '?'.
std::string wellFormedUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const std::size_t length = utf8SequenceLength(utf8);
        if (length == 0) {
            out.push_back(kMissingChar);
            utf8.remove_prefix(1);
            continue;
        }
        out.append(utf8.substr(0, length));
        utf8.remove_prefix(length);
    }
    return out;
}

// "ru-RU" -> "ru"; empty when Windows names no locale for the user.
std::string userLanguage() {
    std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> name{};
    if (::GetUserDefaultLocaleName(name.data(), static_cast<int>(name.size())) == 0)
        return {};
    std::string language;
    for (const wchar_t c : name) {
        if (c == L'\0' || c == L'-' || c == L'_')
            break;
        if (c >= 0x80)
            return {};
        language.push_back(static_cast<char>(c));
    }
    return language;
}

}  // namespace

namespace detail {

bool isSingleByteWithUpperHalf(std::string_view codeset) {
    const std::optional<UINT> id = windowsCodePage(codeset);
    const ByteTable* table = id ? singleByteTable(*id) : nullptr;
    if (!table)
        return false;
    for (std::size_t value = 0x80; value < table->size(); ++value)
        if ((*table)[value] != kReplacementChar)
            return true;
    return false;
}

}  // namespace detail

// Windows keeps the ANSI code page for the whole system (GetACP); a process can't choose its own
// from the environment. Multi-byte ANSI pages (932, 936, 949, 950, and 65001 with "Use Unicode
// UTF-8 for worldwide language support") give way to the user's language's page, as on Linux.
const std::string& ansiCodePage() {
    static const std::string codePage =
        codePageFor(userLanguage(), "CP" + std::to_string(::GetACP()));
    return codePage;
}

std::string utf8ToCodePage(std::string_view utf8, const std::string& codePage) {
    const Converter converter = converterFor(codePage);
    if (!converter.table)
        return wellFormedUtf8(utf8);
    // One UTF-16 unit a character, so that each comes out as one byte: what a single-byte page
    // can't hold at all is '?' already, and so is each byte of malformed UTF-8.
    const bool iso = isIsoPage(converter.id);
    std::wstring wide;
    wide.reserve(utf8.size());
    for (const char32_t c : utf8ToUnicode(utf8)) {
        const bool c1 = c >= 0x80 && c <= 0x9F;
        if (c > 0xFFFF || c == kReplacementChar || (c1 && !iso))
            wide.push_back(kMissingWideChar);
        else
            wide.push_back(static_cast<wchar_t>(c));
    }
    return narrowed(wide, converter.id, *converter.table);
}

std::u32string codePageToUnicode(std::string_view bytes, const std::string& codePage) {
    const Converter converter = converterFor(codePage);
    if (!converter.table)
        return utf8ToUnicode(bytes);
    std::u32string text;
    text.reserve(bytes.size());
    for (const char byte : bytes)
        text.push_back((*converter.table)[static_cast<unsigned char>(byte)]);
    return text;
}

std::string codePageToUtf8(std::string_view bytes, const std::string& codePage) {
    return unicodeToUtf8(codePageToUnicode(bytes, codePage));
}

}  // namespace kem::codepage
