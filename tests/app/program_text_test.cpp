/*
 * Checks the two functions that make the program's title from its path and the text of an error
 * box from a message, each against a table of inputs and expected results that includes the empty
 * string.
 */
#include "program_text.h"

#include <gtest/gtest.h>

namespace {

using kem::app::errorBoxText;
using kem::app::programTitle;

TEST(ProgramTitle, NameWithoutFolderCutAtFirstDotRestLowerCase) {
    // The folder goes first, then the cut: in the third row the dot in "kem.rds" does no harm, and
    // "KEM_RDS.tar.gz" becomes "KEM_RDS" and then "Kem_rds".
    const std::pair<QString, QString> cases[] = {
        {"/usr/local/bin/KEM_RDS", "Kem_rds"},
        {"KEM_RDS.exe", "Kem_rds"},
        {"/opt/kem.rds/KEM_RDS.tar.gz", "Kem_rds"},
        {"kem_rds", "kem_rds"},  // the first character keeps its case
        {".hidden", ""},
        {"", ""},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(programTitle(path), title) << path.toStdString();
}

TEST(ErrorBoxText, FullStopOnlyWhenTheLastCharacterSortsAfterIt) {
    // The comparison is by character code. '.' is 0x2E, so '!' (0x21) and ')' (0x29) get no stop,
    // while '/' (0x2F), digits, letters and Cyrillic do.
    const std::pair<QString, QString> cases[] = {
        {"Invalid input value.  Use escape key to abandon changes",
         "Invalid input value.  Use escape key to abandon changes."},
        {"''1015'' is not a valid integer value", "''1015'' is not a valid integer value."},
        {"Already ends.", "Already ends."},
        {"Exclaims!", "Exclaims!"},  // '!' sorts before '.'
        {"Count 7", "Count 7."},     // digits sort after it
        {"(aside)", "(aside)"},      // ')' sorts before '.'
        {"path/", "path/."},         // '/' sorts right after it
        {QStringLiteral("Ошибка"), QStringLiteral("Ошибка.")},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(errorBoxText(message), shown) << message.toStdString();
}

}  // namespace
