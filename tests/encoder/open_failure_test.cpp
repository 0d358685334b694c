// The message of a port that won't open with the cause the library names: translated for the
// window and a Russian kem-rds-ctl, as the library wrote it otherwise, and left out when the
// library names none or lacks RDSLastError.
#include "open_failure.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

using kem::encoder::Language;

struct Case {
    const char* name;
    std::optional<std::string> cause;
    Language language;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class WithCauseTest : public testing::TestWithParam<Case> {};

TEST_P(WithCauseTest, FollowsTheMessageInParentheses) {
    const Case& c = GetParam();
    EXPECT_EQ(kem::encoder::withCause("Ошибка открытия порта: COM7", c.cause, c.language),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, WithCauseTest,
    testing::Values(Case{"KnownInRussian", "Permission denied", Language::Russian,
                         "Ошибка открытия порта: COM7 (отказано в доступе)"},
                    Case{"BusyInRussian", "busy: held by another program", Language::Russian,
                         "Ошибка открытия порта: COM7 (занят другой программой)"},
                    Case{"RemotePathInRussian", "not a port of this computer", Language::Russian,
                         "Ошибка открытия порта: COM7 (не порт этого компьютера)"},
                    Case{"KnownInEnglish", "Permission denied", Language::English,
                         "Ошибка открытия порта: COM7 (Permission denied)"},
                    Case{"UnknownKeptAsWritten", "Windows error 1234", Language::Russian,
                         "Ошибка открытия порта: COM7 (Windows error 1234)"},
                    Case{"NoneNamed", std::string(), Language::Russian,
                         "Ошибка открытия порта: COM7"},
                    Case{"LibraryWithoutRdsLastError", std::nullopt, Language::Russian,
                         "Ошибка открытия порта: COM7"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
