// Code pages with glibc's iconv: its //TRANSLIT approximations and the C.UTF-8 locale.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "codepage.h"

namespace kem::codepage {
namespace {

constexpr char kMissingChar = '?';
constexpr char32_t kReplacementChar = 0xFFFD;
constexpr std::string_view kWesternCodePage = "CP1252";
// The program's own language is Russian: a locale that names no language (C, POSIX, C.UTF-8)
// gets its code page, so that Cyrillic survives.
constexpr std::string_view kProgramCodePage = "CP1251";

// The ANSI code page Windows gives each language (the ACP of its locales).
// Only single-byte pages: Windows' multi-byte ones (932, 936, 949, 950) could
// be cut in the middle of a character.
struct LanguageCodePage {
    std::string_view language;
    std::string_view codePage;
};
constexpr std::array kWindowsCodePages{
    LanguageCodePage{"ru", "CP1251"}, LanguageCodePage{"uk", "CP1251"},
    LanguageCodePage{"be", "CP1251"}, LanguageCodePage{"bg", "CP1251"},
    LanguageCodePage{"sr", "CP1251"}, LanguageCodePage{"mk", "CP1251"},
    LanguageCodePage{"kk", "CP1251"}, LanguageCodePage{"ky", "CP1251"},
    LanguageCodePage{"tt", "CP1251"}, LanguageCodePage{"mn", "CP1251"},
    LanguageCodePage{"ba", "CP1251"}, LanguageCodePage{"tg", "CP1251"},
    LanguageCodePage{"pl", "CP1250"}, LanguageCodePage{"cs", "CP1250"},
    LanguageCodePage{"sk", "CP1250"}, LanguageCodePage{"hu", "CP1250"},
    LanguageCodePage{"sl", "CP1250"}, LanguageCodePage{"hr", "CP1250"},
    LanguageCodePage{"ro", "CP1250"}, LanguageCodePage{"bs", "CP1250"},
    LanguageCodePage{"sq", "CP1250"}, LanguageCodePage{"el", "CP1253"},
    LanguageCodePage{"tr", "CP1254"}, LanguageCodePage{"az", "CP1254"},
    LanguageCodePage{"uz", "CP1254"}, LanguageCodePage{"he", "CP1255"},
    LanguageCodePage{"ar", "CP1256"}, LanguageCodePage{"fa", "CP1256"},
    LanguageCodePage{"ur", "CP1256"}, LanguageCodePage{"lt", "CP1257"},
    LanguageCodePage{"lv", "CP1257"}, LanguageCodePage{"et", "CP1257"},
    LanguageCodePage{"vi", "CP1258"}, LanguageCodePage{"th", "CP874"},
};

// The variables that decide LC_CTYPE, strongest first (POSIX).
constexpr std::array kCtypeVariables{"LC_ALL", "LC_CTYPE", "LANG"};

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
// iconv_t is a pointer to an opaque object; a handle is used by one call at a
// time, because iconv keeps conversion state in it.
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle tryOpenIconv(const std::string& to, const std::string& from) {
    // An empty name means the process's locale to iconv: never what is meant here.
    if (to.empty() || from.empty())
        return nullptr;
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return IconvHandle(cd);
}

IconvHandle openIconv(const std::string& to, const std::string& from) {
    IconvHandle handle = tryOpenIconv(to, from);
    if (!handle)
        throw std::invalid_argument("no conversion from '" + from + "' to '" + to + "'");
    return handle;
}

// UTF-32 in this machine's byte order, so the output can be read as char32_t.
std::string utf32Name() {
    return std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
}

// Runs `cd` over `input`. At a byte it cannot convert, `skipBad(rest)` says how
// many bytes to step over, and `replacement` goes to the output in their place.
// The converter is flushed at the end and before each replacement, so a
// character it holds back (CP1258 waits for a combining mark) keeps its place.
template <typename SkipBad>
std::string runIconv(iconv_t cd, std::string_view input, std::string_view replacement,
                     SkipBad skipBad) {
    std::string output;
    std::array<char, 1024> chunk{};
    // iconv's input pointer is not const-qualified but is only read.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();

    auto flush = [&] {
        std::size_t result = 0;
        do {
            char* out = chunk.data();
            std::size_t outLeft = chunk.size();
            result = iconv(cd, nullptr, nullptr, &out, &outLeft);
            output.append(chunk.data(), static_cast<std::size_t>(out - chunk.data()));
        } while (result == static_cast<std::size_t>(-1) && errno == E2BIG);
    };

    while (inLeft > 0) {
        char* out = chunk.data();
        std::size_t outLeft = chunk.size();
        const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        output.append(chunk.data(), static_cast<std::size_t>(out - chunk.data()));
        if (error == 0 || error == E2BIG)
            continue;
        // EILSEQ (no such character) or EINVAL (a sequence cut off by the end).
        flush();
        output.append(replacement);
        std::size_t skip = skipBad(std::string_view(in, inLeft));
        if (skip == 0 || skip > inLeft)
            skip = 1;
        in += skip;
        inLeft -= skip;
    }
    flush();
    return output;
}

// Length of the well-formed UTF-8 sequence that `text` starts with, 0 if it
// does not start with one (RFC 3629: no overlong forms, surrogates or values
// above U+10FFFF).
std::size_t utf8SequenceLength(std::string_view text) {
    if (text.empty())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

void appendUtf8(std::string& out, char32_t c) {
    const auto put = [&](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
        put(u);
    } else if (u < 0x800) {
        put(0xC0 | (u >> 6));
        put(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        put(0xE0 | (u >> 12));
        put(0x80 | ((u >> 6) & 0x3F));
        put(0x80 | (u & 0x3F));
    } else {
        put(0xF0 | (u >> 18));
        put(0x80 | ((u >> 12) & 0x3F));
        put(0x80 | ((u >> 6) & 0x3F));
        put(0x80 | (u & 0x3F));
    }
}

// Whether `codeset` gives each byte a character of its own and has characters
// above 0x7F. A multi-byte set leaves some lone bytes incomplete (EINVAL);
// a 7-bit set such as ASCII converts none of the upper half.
bool isSingleByteWithUpperHalf(std::string_view codeset) {
    IconvHandle handle = tryOpenIconv(utf32Name(), std::string(codeset));
    if (!handle)
        return false;
    bool upperHalf = false;
    for (unsigned value = 0; value <= 0xFF; ++value) {
        iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
        char byte = static_cast<char>(value);
        char* in = &byte;
        std::size_t inLeft = 1;
        std::array<char, 32> buffer{};
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        if (iconv(handle.get(), &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
            if (errno == EINVAL)
                return false;
        } else if (value >= 0x80) {
            upperHalf = true;
        }
    }
    return upperHalf;
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// "ru_RU.UTF-8@latin" -> "ru"; "C.UTF-8" -> "c".
std::string languageOfLocaleName(std::string_view name) {
    return lowerAscii(name.substr(0, name.find_first_of("_.@")));
}

std::string ctypeLocaleName() {
    for (const char* variable : kCtypeVariables) {
        // An empty variable counts as unset (POSIX).
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    }
    return {};
}

struct LocaleFreer {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFreer>;

std::string detectAnsiCodePage() {
    // newlocale reads the same variables as setlocale(LC_ALL, "") but leaves
    // the process's locale alone; like setlocale, it fails when a locale named
    // there is not installed, and then the program runs in the C locale.
    const LocaleHandle locale(newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr)));
    if (!locale)
        return std::string(kWesternCodePage);
    const std::string codeset = nl_langinfo_l(CODESET, locale.get());
    return codePageFor(languageOfLocaleName(ctypeLocaleName()), codeset);
}

// glibc's //TRANSLIT uses the tables of the calling thread's LC_CTYPE; in the
// C locale it has none for accented letters. C.UTF-8 has them and is always
// installed, so conversions give the same result whatever locale the caller
// runs in. Created once and kept for the life of the process.
locale_t transliterationLocale() {
    static const locale_t locale =
        newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Makes `locale` the calling thread's locale while it lives.
class ThreadLocaleScope {
public:
    explicit ThreadLocaleScope(locale_t locale)
        : previous_(locale ? uselocale(locale) : static_cast<locale_t>(nullptr)) {}
    ~ThreadLocaleScope() {
        if (previous_)
            uselocale(previous_);
    }
    ThreadLocaleScope(const ThreadLocaleScope&) = delete;
    ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

private:
    locale_t previous_;
};

}  // namespace

std::string codePageFor(std::string_view language, std::string_view codeset) {
    if (isSingleByteWithUpperHalf(codeset))
        return std::string(codeset);
    const std::string lower = lowerAscii(language);
    if (lower.empty() || lower == "c" || lower == "posix")
        return std::string(kProgramCodePage);
    for (const LanguageCodePage& entry : kWindowsCodePages)
        if (entry.language == lower)
            return std::string(entry.codePage);
    return std::string(kWesternCodePage);
}

const std::string& ansiCodePage() {
    static const std::string codePage = detectAnsiCodePage();
    return codePage;
}

std::string utf8ToCodePage(std::string_view utf8, const std::string& codePage) {
    const IconvHandle handle = openIconv(codePage + "//TRANSLIT", "UTF-8");
    const ThreadLocaleScope scope(transliterationLocale());
    // //TRANSLIT already writes '?' for a character it cannot approximate, so
    // what stops iconv is malformed UTF-8: each byte of it becomes one '?'.
    // Should a well-formed character stop it anyway, it is skipped whole.
    return runIconv(handle.get(), utf8, std::string_view(&kMissingChar, 1),
                    [](std::string_view rest) { return utf8SequenceLength(rest); });
}

std::u32string codePageToUnicode(std::string_view bytes, const std::string& codePage) {
    const IconvHandle handle = openIconv(utf32Name(), codePage);
    const char32_t replacement = kReplacementChar;
    char replacementBytes[sizeof replacement];
    std::memcpy(replacementBytes, &replacement, sizeof replacement);
    const std::string raw =
        runIconv(handle.get(), bytes, std::string_view(replacementBytes, sizeof replacementBytes),
                 [](std::string_view) { return std::size_t{1}; });
    std::u32string text(raw.size() / sizeof(char32_t), U'\0');
    std::memcpy(text.data(), raw.data(), text.size() * sizeof(char32_t));
    return text;
}

std::string codePageToUtf8(std::string_view bytes, const std::string& codePage) {
    std::string utf8;
    for (char32_t c : codePageToUnicode(bytes, codePage))
        appendUtf8(utf8, c);
    return utf8;
}

std::string unicodeToUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::u32string utf8ToUnicode(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const std::size_t length = utf8SequenceLength(utf8);
        if (length == 0) {
            out.push_back(0xFFFD);
            utf8.remove_prefix(1);
            continue;
        }
        const auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[i]));
        };
        std::uint32_t c = length == 1   ? byte(0)
                          : length == 2 ? byte(0) & 0x1F
                          : length == 3 ? byte(0) & 0x0F
                                        : byte(0) & 0x07;
        for (std::size_t i = 1; i < length; ++i)
            c = (c << 6) | (byte(i) & 0x3F);
        out.push_back(static_cast<char32_t>(c));
        utf8.remove_prefix(length);
    }
    return out;
}

}  // namespace kem::codepage
