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
#include "codepage_system.h"

namespace kem::codepage {
namespace {

using detail::appendUtf8;
using detail::lowerAscii;
using detail::utf8SequenceLength;

constexpr char kMissingChar = '?';
constexpr char32_t kReplacementChar = 0xFFFD;
// A locale that is not installed.
constexpr std::string_view kWesternCodePage = "CP1252";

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

namespace detail {

// Each byte alone through iconv, flushed: in a single-byte set it is one character or none at
// all. A multi-byte set leaves some lone bytes incomplete (EINVAL); a stateful one (IBM1390's
// shift-out) gives no character for a byte that only changes its state; a 7-bit set such as
// ASCII converts none of the upper half.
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
            if (errno == EILSEQ)
                continue;
            return false;
        }
        // A character held back for a combining mark to follow (CP1258) comes out here.
        if (iconv(handle.get(), nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
            return false;
        if (static_cast<std::size_t>(out - buffer.data()) != sizeof(char32_t))
            return false;
        if (value >= 0x80)
            upperHalf = true;
    }
    return upperHalf;
}

}  // namespace detail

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

}  // namespace kem::codepage
